import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// `vite build --mode e2e-pages` (test builds only) adds, in a build of their
// own so the application's chunks stay as released, the pages that the
// end-to-end tests open beside the application.
// It runs after the application's build, into the same folder.
const e2ePagesBuild = {
  outDir: "../dist-desktop",
  emptyOutDir: false,
  assetsDir: "e2e-pages/assets",
  target: "es2022",
  rollupOptions: {
    input: {
      bubbles: "e2e-pages/bubbles.html",
      accounts: "e2e-pages/accounts.html",
      media: "e2e-pages/media.html",
      search: "e2e-pages/search.html",
      noteFloor: "e2e-pages/note-floor.html",
      yjsApply: "e2e-pages/yjs-apply.html",
    },
  },
};

// Chunks whose files go by a name of their own rather than their module's.
// Only the file name changes: what a chunk holds stays the bundler's choice.
const NAMED_CHUNKS: Record<string, string> = { "/src/notePage/EmptyChat.tsx": "empty-chat" };

function chunkFileName(chunk: { name: string; facadeModuleId: string | null }): string {
  const named = Object.entries(NAMED_CHUNKS).find(([file]) => chunk.facadeModuleId?.endsWith(file));
  return `assets/${named?.[1] ?? "[name]"}-[hash].js`;
}

export default defineConfig(({ mode }) => ({
  plugins: [react(), tailwindcss()],
  base: "./",
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  build:
    mode === "e2e-pages"
      ? e2ePagesBuild
      : {
          outDir: "../dist-desktop",
          emptyOutDir: true,
          target: "es2022",
          rollupOptions: { output: { chunkFileNames: chunkFileName } },
        },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}", "test-fixtures/**/*.test.ts"],
    passWithNoTests: true,
    // Real SQLite and module graphs per page: a loaded machine runs several
    // times slower than the default limit allows.
    testTimeout: 20_000,
    setupFiles: ["src/testing/vitestSetup.ts"],
  },
}));
