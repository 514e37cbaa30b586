// The voice recorder of one view (the composer): microphone to stored clip.
// Releases the microphone, the meter and the timers at every end and when
// the view goes.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../lib/errorText";
import { askMicrophone, VoiceCapture } from "./voiceCapture";
import { keepVoiceClip, type VoiceClip } from "./voiceClips";

export interface VoiceRecorderState {
  isRecording: boolean;
  durationMillis: number;
  /** Input level, 0..1. */
  metering: number;
  /** Null until known. */
  permissionGranted: boolean | null;
  /** Asks for the microphone once and remembers the answer. */
  ensurePermission(): Promise<boolean>;
  /** Answers whether recording began; false when the microphone or recorder failed. */
  startRecording(): Promise<boolean>;
  /** The stored clip; null when not recording, already stopping, too short or not stored. */
  stopRecording(): Promise<VoiceClip | null>;
  cancelRecording(): Promise<void>;
}

/** The recorder for clips of the note `chatId`. */
export function useVoiceRecorder(chatId: string): VoiceRecorderState {
  const [isRecording, setRecording] = useState(false);
  const [durationMillis, setDurationMillis] = useState(0);
  const [metering, setMetering] = useState(0);
  const [permissionGranted, setPermissionGranted] = useState<boolean | null>(null);
  const capture = useRef<VoiceCapture | null>(null);
  const isStopping = useRef(false);

  useEffect(() => () => capture.current?.release(), []);

  const ensurePermission = useCallback(async () => {
    const isGranted = await askMicrophone();
    setPermissionGranted(isGranted);
    return isGranted;
  }, []);

  const startRecording = useCallback(async () => {
    if (capture.current) return true;
    try {
      setDurationMillis(0);
      setMetering(0);
      capture.current = await VoiceCapture.start({ onDuration: setDurationMillis, onLevel: setMetering });
      setRecording(true);
      return true;
    } catch (error) {
      console.error("开始录音失败:", errorText(error));
      return false;
    }
  }, []);

  const stopRecording = useCallback(async () => {
    const running = capture.current;
    if (!running || isStopping.current) return null;
    isStopping.current = true;
    try {
      const captured = await running.finish();
      return await keepVoiceClip(captured, chatId);
    } catch (error) {
      console.error("停止录音失败:", errorText(error));
      return null;
    } finally {
      capture.current = null;
      isStopping.current = false;
      setRecording(false);
      setMetering(0);
    }
  }, [chatId]);

  const cancelRecording = useCallback(async () => {
    try {
      capture.current?.release();
    } catch (error) {
      console.error("取消录音失败:", errorText(error));
    } finally {
      capture.current = null;
      setRecording(false);
      setMetering(0);
    }
  }, []);

  return { isRecording, durationMillis, metering, permissionGranted, ensurePermission, startRecording, stopRecording, cancelRecording };
}
