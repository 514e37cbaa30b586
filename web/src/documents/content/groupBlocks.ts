import type { BlockJson } from "../schema/blockJson";
import { blockPlainText } from "./blockPlainText";

const isBlankText = (block: BlockJson) =>
  (block.type === "paragraph" || block.type === "heading") && blockPlainText(block).trim().length === 0;

const isSkipped = (block: BlockJson) =>
  isBlankText(block) || (block.type === "section" && (block.content ?? []).every(isBlankText));

/**
 * Lays a message's blocks out for the chat view: one group per block, except
 * that adjacent to-do items share a group. Blank paragraphs and headings (and
 * sections of nothing else) are left out and end a run of to-dos.
 */
export function groupBlocks(blocks: BlockJson[]): BlockJson[][] {
  const groups: BlockJson[][] = [];
  let previous: BlockJson | null = null;
  for (const block of blocks) {
    if (isSkipped(block)) {
      previous = null;
      continue;
    }
    if (block.type === "todo_item" && previous?.type === "todo_item") groups[groups.length - 1].push(block);
    else groups.push([block]);
    previous = block;
  }
  return groups;
}
