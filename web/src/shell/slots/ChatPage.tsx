// Replaced when the note page area lands: a stand-in for its route
// component, an empty page for the routed note, with a way home.

import { Link, useParams } from "react-router";

export default function ChatPage() {
  const { id } = useParams();
  return (
    <div data-testid="chat-page" data-chat-id={id} className="flex h-full flex-col">
      <header className="flex h-12 shrink-0 items-center border-b border-neutral-200 px-4 dark:border-neutral-800">
        <Link to="/" className="text-sm text-sky-600 hover:underline dark:text-sky-400">
          返回
        </Link>
      </header>
    </div>
  );
}
