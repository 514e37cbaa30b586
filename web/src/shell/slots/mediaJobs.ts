// Filled when the media area lands, from the start-up wiring: the place of
// its periodic jobs. Until then there are none, and the layout runs nothing.

export interface MediaJobs {
  runMediaCatchUp(): Promise<unknown>;
  collectLocalMedia(): Promise<unknown>;
}

let registered: MediaJobs | null = null;

export function registerMediaJobs(jobs: MediaJobs | null): void {
  registered = jobs;
}

export function getMediaJobs(): MediaJobs | null {
  return registered;
}
