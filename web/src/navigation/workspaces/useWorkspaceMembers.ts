// The collaboration state of one workspace while the panel shows it: its
// members, the invitation just generated and the action running. Nothing
// of it outlives the panel; the invitation token lives only in this state.

import { useCallback, useEffect, useState } from "react";
import { getSyncEngine } from "../../sync/syncEngine";
import {
  convertToShared,
  createInvite,
  joinWorkspace,
  listMembers,
  removeMember,
  type Invitation,
  type WorkspaceMember,
} from "./workspaceCalls";
import { workspaceErrorMessage } from "./workspaceErrors";

/** The running action: "invite", "remove:" + user id, "convert" or "join". */
export type MembersBusy = "invite" | `remove:${string}` | "convert" | "join" | null;

export interface WorkspaceMembers {
  members: WorkspaceMember[];
  loaded: boolean;
  loading: boolean;
  error: string | null;
  busy: MembersBusy;
  invite: Invitation | null;
  inviteError: string | null;
  reload(): void;
  generateInvite(role: "editor" | "viewer"): Promise<Invitation>;
  remove(userId: string): Promise<void>;
  convert(): Promise<void>;
  /** Joins with `token`; answers the joined workspace's id. */
  join(token: string): Promise<string>;
  clearInvite(): void;
}

// Once the server has accepted a join or a conversion the action is done:
// a failed bootstrap only delays the data, which the next sync run brings
// (the membership event queues a bootstrap there).
async function bootstrapAfter(workspaceId: string): Promise<void> {
  try {
    await getSyncEngine().bootstrap(workspaceId);
  } catch (error) {
    console.error("[workspace] 空间数据拉取失败，将在下次同步时补齐:", workspaceId, error);
  }
}

interface Listing {
  key: string | null;
  workspaceId: string | null;
  members: WorkspaceMember[];
  error: string | null;
}

const NO_LISTING: Listing = { key: null, workspaceId: null, members: [], error: null };

/** Lists the members of `workspaceId` while `active` (signed in and the panel open); empty and not loaded otherwise. */
export function useWorkspaceMembers(workspaceId: string | null, active: boolean): WorkspaceMembers {
  const [listing, setListing] = useState<Listing>(NO_LISTING);
  const [busy, setBusy] = useState<MembersBusy>(null);
  const [invite, setInvite] = useState<Invitation | null>(null);
  const [inviteError, setInviteError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  // The invitation belongs to the open panel and the workspace it was made
  // for: closing the panel or changing the workspace drops it (during
  // render, so it is never shown for another workspace).
  const scope = active ? workspaceId : null;
  const [inviteScope, setInviteScope] = useState(scope);
  if (inviteScope !== scope) {
    setInviteScope(scope);
    setInvite(null);
    setInviteError(null);
  }

  const wanted = active && workspaceId ? `${generation}:${workspaceId}` : null;
  useEffect(() => {
    if (!wanted || !workspaceId) return;
    let current = true;
    listMembers(workspaceId).then(
      (members) => current && setListing({ key: wanted, workspaceId, members, error: null }),
      (failure: unknown) =>
        current && setListing({ key: wanted, workspaceId, members: [], error: workspaceErrorMessage(failure, "读取成员列表失败") }),
    );
    // A slow answer for an earlier workspace or load never replaces the current one's.
    return () => {
      current = false;
    };
  }, [wanted, workspaceId]);

  // While a load runs the last list of the same workspace stays shown.
  const shown = wanted && listing.workspaceId === workspaceId ? listing : NO_LISTING;
  const loading = wanted !== null && listing.key !== wanted;
  const members = shown.members;
  const loaded = shown !== NO_LISTING;
  const error = loading ? null : shown.error;

  const reload = useCallback(() => setGeneration((value) => value + 1), []);

  const running = useCallback(async <T>(name: Exclude<MembersBusy, null>, action: () => Promise<T>): Promise<T> => {
    setBusy(name);
    try {
      return await action();
    } finally {
      setBusy(null);
    }
  }, []);

  const generateInvite = useCallback(
    (role: "editor" | "viewer") =>
      running("invite", async () => {
        if (!workspaceId) throw new Error("未选择工作空间");
        setInviteError(null);
        try {
          const next = await createInvite(workspaceId, role);
          setInvite(next);
          return next;
        } catch (failure) {
          setInvite(null);
          setInviteError(workspaceErrorMessage(failure, "生成邀请失败"));
          throw failure;
        }
      }),
    [running, workspaceId],
  );

  const remove = useCallback(
    (userId: string) =>
      running(`remove:${userId}`, async () => {
        if (!workspaceId) throw new Error("未选择工作空间");
        await removeMember(workspaceId, userId);
        reload();
      }),
    [running, workspaceId, reload],
  );

  const convert = useCallback(
    () =>
      running("convert", async () => {
        if (!workspaceId) throw new Error("未选择工作空间");
        await convertToShared(workspaceId);
        await bootstrapAfter(workspaceId);
      }),
    [running, workspaceId],
  );

  const join = useCallback(
    (token: string) =>
      running("join", async () => {
        const joined = await joinWorkspace(token);
        await bootstrapAfter(joined.workspaceId);
        return joined.workspaceId;
      }),
    [running],
  );

  const clearInvite = useCallback(() => {
    setInvite(null);
    setInviteError(null);
  }, []);

  return { members, loaded, loading, error, busy, invite, inviteError, reload, generateInvite, remove, convert, join, clearInvite };
}
