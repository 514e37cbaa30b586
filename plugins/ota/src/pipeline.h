// The update check and the download pipeline. Both block on the network and
// run with the context's operation lock held by the caller.
#pragma once

#include "http_client.h"
#include "ota/context.h"
#include "outcomes.h"
#include "shell/result.h"

namespace ota {

// Fetches the manifest and its ".sig", verifies them and classifies the
// offer against the store. "disabled" without any request or file access
// while updates are off.
shell::Result<OtaCheckOutcome> check_update(OtaContext& context);

// Checks, then downloads, verifies, unpacks and promotes the offered bundle
// and records it as pending. Every failure removes what the attempt left in
// the staging area and leaves state.json untouched.
shell::Result<OtaDownloadOutcome> download_and_stage(OtaContext& context, const ProgressSink& progress);

}  // namespace ota
