// Entry of the message search's benchmark page: opens the note database as
// the application does (migration included) and offers the local search and
// the statement it runs as `window.__searchPage`, so a benchmark times the
// search from the page beside the same statement run directly on the file.
import { getDatabase, registerMigrator } from "../../../store/database";
import { migrate } from "../../../store/migrate";
import { localSearchStatement, searchLocalBlocks } from "../localBlockSearch";

declare global {
  interface Window {
    __searchPage?: { searchLocalBlocks: typeof searchLocalBlocks; localSearchStatement: typeof localSearchStatement };
  }
}

registerMigrator(migrate);
void getDatabase().then(() => {
  window.__searchPage = { searchLocalBlocks, localSearchStatement };
});
