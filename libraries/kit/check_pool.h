// Mode-2 checks of members decoded side by side: the walk hands each member's decoder over in member order,
// the workers decode into nothing, and the check fails as soon as one member does; the progress window (and
// its cancel) stays on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "libraries/kit/interaction.h"
#include "libraries/kit/member_pool.h"

namespace zt::kit {

class CheckPool {
 public:
  CheckPool(Interaction &interaction, uint64_t totalBytes, unsigned threads = 0);
  ~CheckPool();
  CheckPool(const CheckPool &) = delete;
  CheckPool &operator=(const CheckPool &) = delete;

  // Queues one member (waits while many are queued); false once a member failed or the user cancelled.
  [[nodiscard]] bool add(const std::string &name, MemberDecode decode, uint64_t position);
  // The walk's own progress; false once a member failed or the user cancelled.
  [[nodiscard]] bool progress(const std::string &name, uint64_t position);
  // Waits for every member; true when all decoded whole and nothing was cancelled.
  [[nodiscard]] bool finish();

 private:
  struct State;
  std::unique_ptr<State> m;
};

}  // namespace zt::kit
