// Replaced when their areas land: stand-ins for the components without
// output that later areas mount at the root of the application (the
// front-end bundle and installer update checks, and the local agent
// switch). Until then they do nothing.

export function OtaReadyNotifier() {
  return null;
}

export function FrontEndUpdateDialog() {
  return null;
}

export function AppUpdateDialog() {
  return null;
}

export function AgentAccessStarter() {
  return null;
}
