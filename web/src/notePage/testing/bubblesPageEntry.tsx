// Entry of the bubbles' end-to-end page: ?view=blocks|markdown|edge&scheme=light|dark.
import "../../shell/app.css";
import { createRoot } from "react-dom/client";
import { writeColorScheme } from "../../shell/theme/colorScheme";
import { BubblesPage } from "./BubblesPage";

const query = new URLSearchParams(location.search);
writeColorScheme(query.get("scheme") === "dark" ? "dark" : "light");

const probes: unknown[] = [];
window.addEventListener("message", (event) => {
  if (event.data && typeof event.data === "object" && "interactiveProbe" in event.data) probes.push(event.data.interactiveProbe);
});
Object.assign(window, { __interactiveProbes: probes });

createRoot(document.getElementById("root")!).render(<BubblesPage view={query.get("view") ?? "blocks"} />);
