// Members written side by side: the archive is walked in member order on the calling thread, each regular
// file's data is decoded and written by a pool of worker threads, and everything the user or the call's
// result can see happens on the calling thread in member order, exactly as one member after another would
// have it: questions, notes, progress and cancel. A worker puts a file under its final name as soon as it is
// written (only where nothing was: a name never replaced without a question); when the call stops before that
// member's turn (a cancel, a write error, damage that ends the walk) the file is removed again, so the folder
// holds what one member after another would have left.
//
// A worker takes only the plain case: a name inside the folder, its folders made or there, nothing under its
// final name. Anything else (a name that leaves the folder, an existing file to ask about, a folder in the
// way) is left to OutputFolder at the member's turn, on the calling thread. A member waits to start while an
// earlier member still in flight could change what it finds (the same name, or a file where it needs a
// folder), so no member sees the folder other than it would one after another, and links are made at their
// turn, never followed (every folder is opened with O_NOFOLLOW).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "libraries/kit/interaction.h"
#include "libraries/kit/member_writer.h"
#include "libraries/kit/safe_output.h"
#include "libraries/kit/status.h"

namespace zt::kit {

// Hands a member's bytes to sink in order (sink answers false to stop: then return OutputFailed); why says
// what was wrong when it returns Other. Runs on a worker thread, or on the calling thread.
using MemberDecode = std::function<DecodeEnd(const std::function<bool(const void *, size_t)> &sink, std::string &why)>;

struct PoolFile {
  MemberInfo info;
  MemberDecode decode;
  // Called at the member's turn when decoding ended Other: the library notes the damage its own way.
  std::function<void(const std::string &why)> damaged;
  // The archive position once this member is done, for the progress figure.
  uint64_t position = 0;
  // Bytes decode holds in memory (data read ahead by the walk): the pool keeps their sum bounded.
  uint64_t heldBytes = 0;
};

class MemberPool {
 public:
  // threads 0: one per core (within a bound). deferCommits: finished files wait under their temporary
  // names in out (OutputFolder::deferWritten) until out.commitDeferred() (a stream whose checksum covers all
  // members, read at its very end).
  MemberPool(OutputFolder &out, Interaction &interaction, Outcome &outcome, uint64_t totalBytes, unsigned threads = 0,
             bool deferCommits = false);
  // Waits for the workers and removes every temporary file not committed.
  ~MemberPool();
  MemberPool(const MemberPool &) = delete;
  MemberPool &operator=(const MemberPool &) = delete;

  // A regular file. May wait for earlier members (an in-flight name it depends on, or a full pool).
  void file(PoolFile member);
  // A directory, link or other entry: made by out.makeEntry at its turn.
  void entry(const MemberInfo &info);
  // Something said at this point of the member order (a note about the next member).
  void atTurn(std::function<void()> action);
  // Waits for every member given so far to take its turn (call before the walk ends or anything serial).
  void drain();
  // Calls progress on the calling thread (the walk's own pace); false after a cancel (noted).
  [[nodiscard]] bool progress(const std::string &member, uint64_t position);
  // Waits for every member to take its turn; false when the call stopped.
  bool finish();
  // The outcome says stop (cancel, a write error): workers stop, nothing more is written.
  [[nodiscard]] bool stopped() const;

 private:
  struct State;
  std::unique_ptr<State> m;
};

// How many workers a pool uses for threads == 0 on this machine.
[[nodiscard]] unsigned DefaultPoolThreads();

}  // namespace zt::kit
