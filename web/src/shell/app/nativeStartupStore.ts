// The shell's binding to the local store.

import { BOOT_STAGE_TEXT, bootProgress, getBootState, resetBootStage, subscribeBootState, type BootStage } from "../../store/bootState";
import { reopenDatabase } from "../../store/database";
import { getChat, reloadWorkspaces } from "../../store/localStore";
import { loadStartupData } from "../../store/startupData";
import {
  STORAGE_FAILURE_TITLES,
  isLimitedRetryStorageCode,
  isRetryableStorageCode,
  toStorageFailure,
  type StorageFailureCode,
} from "../../store/storageFailure";
import { subscribeWorkspaceList, workspaceList } from "../../store/workspaceList";
import type { StartupStore } from "./startupStore";

export const nativeStartupStore: StartupStore = {
  resetBootStage,
  getBootState,
  subscribeBootState,
  describeBootStage(state) {
    const stage = (Object.hasOwn(BOOT_STAGE_TEXT, state.stage) ? state.stage : "boot") as BootStage;
    const current = getBootState();
    const { label, detail } = BOOT_STAGE_TEXT[stage];
    return { label, detail, progress: current.stage === stage ? bootProgress(current) : BOOT_STAGE_TEXT[stage].progress };
  },
  reopenDatabase,
  loadStartupData,
  readWorkspaces: reloadWorkspaces,
  workspaceList,
  subscribeWorkspaceList,
  readNote: getChat,
  toStorageFailure,
  failureTitle: (code) => STORAGE_FAILURE_TITLES[code as StorageFailureCode] ?? STORAGE_FAILURE_TITLES.unknown,
  isRetryableStorageCode,
  isLimitedRetryStorageCode,
};
