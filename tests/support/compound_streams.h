// Compound files as our reader reads them, path ("storage/stream") -> bytes,
// for tests that compare them with what was written or what olefile reads.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/ole/compound_file.h"

namespace kelm::test {

inline std::map<std::string, std::string> OurStreams(const plat::ole::Storage& st, const std::string& prefix = "") {
  using plat::ole::Status;
  std::map<std::string, std::string> out;
  for (const plat::ole::Element& e : st.List()) {
    if (e.type == plat::ole::ElementType::kStorage) {
      plat::ole::Storage sub;
      EXPECT_EQ(st.OpenStorage(e.wide_name, &sub), Status::kOk) << e.name;
      out.merge(OurStreams(sub, prefix + e.name + "/"));
    } else {
      plat::ole::Stream s;
      EXPECT_EQ(st.OpenStream(e.wide_name, &s), Status::kOk) << e.name;
      std::string bytes, buf(4096, '\0');
      size_t got = 0;
      while (s.Read(buf.data(), buf.size(), &got) == Status::kOk && got > 0) bytes.append(buf, 0, got);
      EXPECT_EQ(bytes.size(), e.size) << e.name;
      out[prefix + e.name] = bytes;
    }
  }
  return out;
}

}  // namespace kelm::test
