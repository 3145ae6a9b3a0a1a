// How often a call that fills a caller's buffer is asked again when it
// answers "too small". What such a call needs can grow between two calls (an
// adapter appears, a process starts, a value is rewritten), so the caller
// grows its buffer to the size last asked for and tries again; a loop that
// trusts the size to settle can spin for ever on a system that keeps
// changing, so every such loop stops after a fixed number of tries and
// reports the last answer.
#pragma once

namespace orvel::platform {

// GetAdaptersAddresses: three tries, as Microsoft's own example makes.
inline constexpr int kAdaptersAddressesTries = 3;

// GetModuleFileNameW reports only that the path was cut, not its length:
// the buffer doubles from MAX_PATH (260), and eight tries reach 33,280
// characters, above the longest path Windows has (32,767).
inline constexpr int kModuleFileNameTries = 8;

// Any other call that says how much it needs: a value, a list or a path
// rarely changes twice between two calls, and five tries leave room for a
// busy system.
inline constexpr int kBufferTries = 5;

// Calls `attempt` until it answers something other than `too_small`, at most
// `tries` times, and returns its last answer. `attempt` sizes its own buffer
// from what the previous call asked for.
template <typename Answer, typename Attempt>
Answer RetryWhileTooSmall(int tries, Answer too_small, Attempt&& attempt) {
  Answer answer = attempt();
  for (int done = 1; done < tries && answer == too_small; ++done) answer = attempt();
  return answer;
}

}  // namespace orvel::platform
