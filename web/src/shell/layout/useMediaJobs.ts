import { useEffect } from "react";
import { useAuth } from "../../accounts/authContext";
import { useApp } from "../app/appContext";
import { getMediaJobs } from "../slots/mediaJobs";

export const MEDIA_CATCH_UP_INTERVAL_MS = 60_000;
export const LOCAL_MEDIA_COLLECT_DELAY_MS = 15_000;

/**
 * Runs the media area's jobs: the upload catch-up while online and signed
 * in (at once, then every minute), and one local clean-up 15 s after the
 * data became ready. Failures are logged, never shown.
 */
export function useMediaJobs(isReady: boolean): void {
  const { isOnline } = useApp();
  const { isAuthenticated: isSignedIn } = useAuth();

  useEffect(() => {
    const jobs = getMediaJobs();
    if (!isReady || !isOnline || !isSignedIn || !jobs) return;
    const run = () => jobs.runMediaCatchUp().catch((error: unknown) => console.error("[audio] 补传扫描失败:", error));
    void run();
    const timer = window.setInterval(() => void run(), MEDIA_CATCH_UP_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [isReady, isOnline, isSignedIn]);

  useEffect(() => {
    const jobs = getMediaJobs();
    if (!isReady || !jobs) return;
    const timer = window.setTimeout(() => {
      jobs.collectLocalMedia().catch((error: unknown) => console.error("[media-gc] 本地媒体回收失败:", error));
    }, LOCAL_MEDIA_COLLECT_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [isReady]);
}
