// The application's one audio player: a single audio element shared by every
// voice chip, so starting a clip stops the one before, and the bar at the
// bottom of the layout shows what plays. A private file plays through an
// object URL the player owns and revokes when the clip changes or the
// player goes.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText } from "../lib/errorText";
import { formatDuration } from "../notePage/timeFormat";
import { bottomChrome } from "../shell/layout/bottomChrome";
import { getAudioObjectUrl } from "./audioFiles";

export interface PlayerClip {
  audioId: string;
  /** A private-file path, or an address the element can load ("blob:", "data:", "http(s):"). */
  uri: string;
  /** Seconds, as recorded; shown until the element knows better. */
  duration: number;
}

export interface AudioPlayer {
  current: PlayerClip | null;
  playing: boolean;
  currentTime: number;
  duration: number;
  isBuffering: boolean;
  playbackRate: number;
  play(clip: PlayerClip): Promise<void>;
  pause(): void;
  resume(): void;
  seekTo(seconds: number): void;
  setPlaybackRate(rate: number): void;
  stop(): void;
}

const AudioPlayerContext = createContext<AudioPlayer | null>(null);

/** The shared player; throws outside `AudioPlayerProvider`. */
export function useAudioPlayerContext(): AudioPlayer {
  const player = useContext(AudioPlayerContext);
  if (!player) throw new Error("useAudioPlayerContext 必须在 AudioPlayerProvider 内使用");
  return player;
}

/** The shared player, or null outside the provider (views that can live without it). */
export function useOptionalAudioPlayer(): AudioPlayer | null {
  return useContext(AudioPlayerContext);
}

const DIRECT_ADDRESS = /^(https?:|blob:|data:)/;

export function AudioPlayerProvider({ children }: { children: ReactNode }) {
  const element = useRef<HTMLAudioElement | null>(null);
  const ownUrl = useRef<string | null>(null);
  const [current, setCurrent] = useState<PlayerClip | null>(null);
  const [playing, setPlaying] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [isBuffering, setBuffering] = useState(false);
  const [playbackRate, setRate] = useState(1);
  const rate = useRef(1);

  const audio = useCallback((): HTMLAudioElement => {
    if (element.current) return element.current;
    const created = new Audio();
    created.preload = "auto";
    created.crossOrigin = "anonymous";
    const readDuration = () => setDuration(Number.isFinite(created.duration) ? created.duration : 0);
    created.addEventListener("timeupdate", () => setCurrentTime(created.currentTime));
    created.addEventListener("durationchange", readDuration);
    created.addEventListener("loadedmetadata", readDuration);
    created.addEventListener("play", () => setPlaying(true));
    created.addEventListener("pause", () => setPlaying(false));
    created.addEventListener("waiting", () => setBuffering(true));
    created.addEventListener("playing", () => setBuffering(false));
    created.addEventListener("ended", () => {
      setPlaying(false);
      setBuffering(false);
    });
    element.current = created;
    return created;
  }, []);

  const releaseUrl = () => {
    if (ownUrl.current) URL.revokeObjectURL(ownUrl.current);
    ownUrl.current = null;
  };

  useEffect(
    () => () => {
      const created = element.current;
      if (created) {
        created.pause();
        created.removeAttribute("src");
        created.load();
      }
      releaseUrl();
    },
    [],
  );

  const startPlaying = (target: HTMLAudioElement) => {
    // Older engines answer play() with nothing, or throw, instead of a promise.
    Promise.resolve()
      .then(() => target.play())
      .catch((error: unknown) => console.warn("[audio] play failed:", errorText(error)));
  };

  const play = useCallback(
    async (clip: PlayerClip) => {
      const target = audio();
      if (current?.audioId === clip.audioId) {
        if (target.paused) startPlaying(target);
        else target.pause();
        return;
      }
      let src = clip.uri;
      if (!DIRECT_ADDRESS.test(src)) {
        src = await getAudioObjectUrl(clip.uri);
        releaseUrl();
        ownUrl.current = src;
      } else if (ownUrl.current !== src) {
        releaseUrl();
        if (src.startsWith("blob:")) ownUrl.current = src;
      }
      target.src = src;
      target.playbackRate = rate.current;
      setCurrent(clip);
      setCurrentTime(0);
      setDuration(0);
      startPlaying(target);
    },
    [audio, current],
  );

  const value = useMemo<AudioPlayer>(
    () => ({
      current,
      playing,
      currentTime,
      duration,
      isBuffering,
      playbackRate,
      play,
      pause: () => audio().pause(),
      resume: () => startPlaying(audio()),
      seekTo: (seconds) => {
        audio().currentTime = Math.max(0, seconds);
        setCurrentTime(Math.max(0, seconds));
      },
      setPlaybackRate: (next) => {
        rate.current = next;
        setRate(next);
        audio().playbackRate = next;
      },
      stop: () => {
        const target = audio();
        target.pause();
        target.currentTime = 0;
        setCurrent(null);
        setPlaying(false);
        setCurrentTime(0);
      },
    }),
    [audio, current, currentTime, duration, isBuffering, play, playbackRate, playing],
  );

  return <AudioPlayerContext.Provider value={value}>{children}</AudioPlayerContext.Provider>;
}

const RATES = [0.5, 1, 2];

/** The bar of the playing clip, above the layout's bottom edge; nothing while no clip is current. */
export function AudioPlayerBar({ withBottomInset }: { withBottomInset: boolean }) {
  const player = useOptionalAudioPlayer();
  if (!player?.current) return null;
  const { current, playing, isBuffering, currentTime } = player;
  const total = player.duration > 0 ? player.duration : current.duration;
  const progress = total > 0 ? Math.min(100, (currentTime / total) * 100) : 0;
  const nextRate = RATES[(RATES.indexOf(player.playbackRate) + 1) % RATES.length];

  const handleSeek = (event: React.MouseEvent<HTMLDivElement>) => {
    if (total <= 0) return;
    const box = event.currentTarget.getBoundingClientRect();
    const fraction = box.width > 0 ? Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)) : 0;
    player.seekTo(fraction * total);
  };

  return (
    <div
      ref={bottomChrome}
      data-testid="audio-player-bar"
      className="flex items-center gap-3 border-t border-neutral-200 bg-white/95 px-4 py-2 text-sm text-neutral-700 backdrop-blur dark:border-neutral-800 dark:bg-neutral-900/95 dark:text-neutral-200"
      style={withBottomInset ? { paddingBottom: "calc(0.5rem + env(safe-area-inset-bottom))" } : undefined}
    >
      <button
        type="button"
        onClick={() => (playing ? player.pause() : player.resume())}
        aria-label={playing ? "暂停" : "播放"}
        title={playing ? "暂停" : "播放"}
        className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-sky-600 text-white hover:bg-sky-700"
      >
        {isBuffering ? (
          <span aria-hidden className="h-4 w-4 animate-spin rounded-full border-2 border-white/40 border-t-white" />
        ) : (
          <span aria-hidden>{playing ? "❚❚" : "▶"}</span>
        )}
      </button>
      <span className="shrink-0 tabular-nums" data-testid="audio-player-time">
        {formatDuration(currentTime)} / {formatDuration(total)}
      </span>
      <div
        role="slider"
        aria-label="播放进度"
        aria-valuemin={0}
        aria-valuemax={Math.round(total)}
        aria-valuenow={Math.round(currentTime)}
        tabIndex={-1}
        onClick={handleSeek}
        className="relative h-2 min-w-0 flex-1 cursor-pointer rounded-full bg-neutral-200 dark:bg-neutral-700"
      >
        <div className="absolute inset-y-0 left-0 rounded-full bg-sky-500" style={{ width: `${progress}%` }} />
      </div>
      <button
        type="button"
        title="播放速度"
        onClick={() => player.setPlaybackRate(nextRate)}
        className="shrink-0 rounded-md px-2 py-1 tabular-nums hover:bg-neutral-100 dark:hover:bg-neutral-800"
      >
        {player.playbackRate}x
      </button>
      <button
        type="button"
        title="停止"
        aria-label="停止"
        onClick={player.stop}
        className="shrink-0 rounded-md px-2 py-1 hover:bg-neutral-100 dark:hover:bg-neutral-800"
      >
        <span aria-hidden>■</span>
      </button>
    </div>
  );
}
