// Stands in for the update centre's installer-update box of the storage
// failure screen until that area provides it. It shows nothing: there is no
// update check to offer yet.

export function RecoveryUpdateBox() {
  return null;
}
