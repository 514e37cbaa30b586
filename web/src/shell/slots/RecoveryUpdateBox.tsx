// Replaced when the update centre lands: a stand-in for its installer-update
// box of the storage failure screen. It shows nothing: there is no update
// check to offer yet.

export function RecoveryUpdateBox() {
  return null;
}
