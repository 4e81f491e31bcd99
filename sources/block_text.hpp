#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brondal::sources {

// A long text gathered in blocks and joined once at the end. One growing string is copied into ever
// larger buffers, which takes up to three times its length at once and leaves up to twice its length
// held; this takes twice, and the joined text holds just its length.
class BlockText {
  public:
    void append(std::string_view piece);
    void append(char c) { append(std::string_view(&c, 1)); }
    // The whole text; the blocks are left empty.
    std::string join();

  private:
    std::vector<std::string> blocks_;
    std::size_t size_ = 0;
};

}  // namespace brondal::sources
