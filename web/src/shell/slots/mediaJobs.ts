// The place of the media area's periodic jobs. Until that area registers
// them there are none, and the layout runs nothing.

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
