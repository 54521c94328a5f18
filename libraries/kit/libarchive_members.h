// Members of an archive that libarchive decodes member by member (LZH) read by the pool's workers side by side:
// each worker keeps a reader of its own over the same file and moves forward to the members it is given
// (passing the others' data over by seeking), while the walk on the calling thread reads only the headers.
// Members reach the workers in archive order, so no reader ever has to go back.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "libraries/kit/member_pool.h"

struct archive;
struct archive_entry;

namespace zt::kit {

class MembersReadAlongside {
 public:
  // configure enables the format and its options on each worker's reader, as on the walk's.
  MembersReadAlongside(std::string archive, std::function<void(struct archive *)> configure);
  ~MembersReadAlongside();
  // The decoder of the regular member libarchive just read in a (the walk's reader); it sets *broken when the
  // damage it met would have ended a reader's walk there (a fatal data error).
  [[nodiscard]] MemberDecode operator()(struct archive *a, struct archive_entry *entry, std::shared_ptr<bool> broken);

  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
};

}  // namespace zt::kit
