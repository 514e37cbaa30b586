import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import importPlugin from "eslint-plugin-import";
import globals from "globals";

// The front-end's areas (folders of src/). Areas depend in one direction:
// generic helpers in lib/ know no area; the data areas (local store, sync,
// note documents) know no screen; the editor knows nothing of the screens
// that embed it.
const allAreas = [
  "accounts",
  "ai",
  "chat",
  "documents",
  "editor",
  "media",
  "native",
  "navigation",
  "note",
  "notePage",
  "shell",
  "store",
  "sync",
];
const screenAreas = ["accounts", "ai", "chat", "editor", "navigation", "note", "notePage", "shell"];
const dataAreas = ["store", "sync", "documents"];
const editorEmbedders = ["chat", "navigation", "note", "notePage"];

const area = (name) => `./src/${name}`;

const areaDirection = [
  {
    target: area("lib"),
    from: [...allAreas.map(area), "./src/main.ts", "./src/startApp.tsx", "./src/appWiring.ts"],
    message: "lib/ holds generic helpers and imports no area of the product.",
  },
  ...dataAreas.map((name) => ({
    target: area(name),
    from: screenAreas.map(area),
    message: `${name}/ is a data area and imports no screen; pass what it needs in, or move the shared part down.`,
  })),
  {
    target: area("store"),
    from: area("sync"),
    message: "sync/ builds on store/, never the reverse: what a store write calls lives under store/.",
  },
  {
    target: area("editor"),
    from: editorEmbedders.map(area),
    message: "editor/ is embedded by the screens and imports none of them.",
  },
  {
    target: area("media"),
    from: ["chat", "editor", "navigation", "note"].map(area),
    message: "media/ is shown by the note screens and imports none of them.",
  },
  {
    target: area("media"),
    from: area("notePage"),
    except: ["./timeFormat.ts"],
    message: "media/ is shown by the note page and imports none of it but its time format.",
  },
  {
    target: area("ai"),
    from: area("notePage"),
    message: "ai/ is shown by the note page and imports none of it.",
  },
  {
    target: "./src",
    from: "./src/main.ts",
    message: "main.ts is the entry point; nothing imports it.",
  },
  {
    target: [...allAreas, "lib"].map(area),
    from: "./src/appWiring.ts",
    message: "appWiring.ts is called by start-up (and test pages) only; an area takes what it needs from its own place.",
  },
];

// Late-bound places are filled by the start-up wiring alone, never by a module
// as it is imported. The layout's conflict-centre opener is its own state,
// and the account request that registers a user is no place at all.
const wiringOnly = {
  selector: 'CallExpression[callee.name=/^register[A-Z]/]:not([callee.name=/^(registerConflictCentreOpener|registerRequest)$/])',
  message: "Late-bound places are filled only in src/appWiring.ts.",
};

export default tseslint.config(
  { ignores: ["node_modules", "../dist-desktop", "dist-desktop"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx,js}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks, import: importPlugin },
    settings: { "import/resolver": { typescript: true, node: true } },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "import/no-cycle": "error",
      "import/no-restricted-paths": ["error", { basePath: import.meta.dirname, zones: areaDirection }],
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/appWiring.ts", "src/**/*.test.{ts,tsx}", "src/**/testing/**"],
    rules: { "no-restricted-syntax": ["error", wiringOnly] },
  },
);
