// Entry of the account dialogs' end-to-end page:
// ?dialog=login|register|switch&scheme=light|dark. It shows the dialog over
// an empty page, with the account state of the real provider (signed out).
import "../../shell/app.css";
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { ToastProvider } from "../../shell/toast/ToastProvider";
import { writeColorScheme } from "../../shell/theme/colorScheme";
import { ThemeProvider } from "../../shell/theme/ThemeProvider";
import { AccountSwitchDialog } from "../AccountSwitchDialog";
import { AuthProvider } from "../AuthProvider";
import { LoginDialog } from "../LoginDialog";

const query = new URLSearchParams(location.search);
const scheme = query.get("scheme") === "dark" ? "dark" : "light";
writeColorScheme(scheme);
const dialog = query.get("dialog") ?? "login";

function AccountsPage() {
  const [open, setOpen] = useState(true);
  return (
    <div data-accounts-page={scheme} className="h-full bg-white dark:bg-neutral-950">
      {dialog === "switch" ? (
        <AccountSwitchDialog open={open} pendingCount={3} onCancel={() => setOpen(false)} onConfirm={() => setOpen(false)} />
      ) : (
        <LoginDialog open={open} onClose={() => setOpen(false)} />
      )}
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <ThemeProvider>
    <ToastProvider>
      <AuthProvider>
        <AccountsPage />
      </AuthProvider>
    </ToastProvider>
  </ThemeProvider>,
);
