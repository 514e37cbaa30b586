// Answers kept in memory while what they were made from is unchanged, for
// the large reads of a device's first sync (document snapshots, workspace
// bootstraps). Each entry is keyed by the last sequence its source holds;
// sequences are never reused, so an equal sequence means equal content.
// Bounded by bytes; the oldest entries go first.

const LIMIT_BYTES = 128 * 1024 * 1024;

export class AnswerMemo {
  constructor(limitBytes = LIMIT_BYTES) {
    this.limitBytes = limitBytes;
    this.entries = new Map();
    this.bytes = 0;
  }

  /** The remembered value of `key` when it was made at `seq`, else undefined. */
  get(key, seq) {
    const entry = this.entries.get(key);
    return entry && entry.seq === seq ? entry.value : undefined;
  }

  /** Remembers `value` (of `size` bytes) for `key` as made at `seq`. */
  set(key, seq, value, size) {
    this.delete(key);
    if (size > this.limitBytes) return;
    this.entries.set(key, { seq, value, size });
    this.bytes += size;
    for (const [oldest, entry] of this.entries) {
      if (this.bytes <= this.limitBytes) break;
      this.entries.delete(oldest);
      this.bytes -= entry.size;
    }
  }

  delete(key) {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    this.bytes -= entry.size;
  }
}
