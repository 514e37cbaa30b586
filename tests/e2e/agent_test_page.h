// A stand-in for the front-end's agent operations, installed into the
// program's page: it listens to agent:request and answers through
// agent_reply, recording every request in window.__agentSeen.
#pragma once

#include <string>

#include "program_session.h"

namespace e2e {

// `mode` "answer": canned answers per cmd (status, search echoing the query,
// read failing NOTE_NOT_FOUND, append counting the characters); "silent":
// never answers. window.__agentMode switches it later.
void install_agent_test_page(ProgramSession& program, const std::string& mode);

}  // namespace e2e
