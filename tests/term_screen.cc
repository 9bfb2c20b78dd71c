#include "term_screen.h"

namespace tovrenna {

void TermScreen::Put(std::string_view cell) {
  if (pending_wrap_) {
    pending_wrap_ = false;
    col_ = 0;
    if (++row_ == rows_.size()) rows_.emplace_back();
  }
  auto& r = rows_[row_];
  if (r.size() <= col_) r.resize(col_ + 1, " ");
  r[col_].assign(cell.data(), cell.size());
  if (col_ + 1 == columns_) {
    pending_wrap_ = true;
  } else {
    ++col_;
  }
}

void TermScreen::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (!escape_.empty()) {
      escape_.push_back(ch);
      if (escape_.size() == 2 && ch != '[') {
        ++unknown_;
        escape_.clear();
      } else if (escape_.size() > 2 && c >= 0x40 && c <= 0x7E) {
        if (ch == 'm') {
          // colour: nothing to show
        } else if (escape_ == "\x1b[K") {
          if (rows_[row_].size() > col_) rows_[row_].resize(col_);
        } else {
          ++unknown_;
        }
        escape_.clear();
      }
      continue;
    }
    if (!utf8_.empty() && (c & 0xC0) == 0x80) {
      utf8_.push_back(ch);
      const auto lead = static_cast<unsigned char>(utf8_[0]);
      const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (utf8_.size() == need) {
        Put(utf8_);
        utf8_.clear();
      }
      continue;
    }
    if (!utf8_.empty()) {
      Put("\xEF\xBF\xBD");  // a character cut short shows as U+FFFD
      utf8_.clear();
    }
    if (c == 0x1b) {
      escape_ = "\x1b";
    } else if (c == '\r') {
      col_ = 0;
      pending_wrap_ = false;
    } else if (c == '\n') {
      pending_wrap_ = false;
      if (++row_ == rows_.size()) rows_.emplace_back();
    } else if (c == '\b') {
      pending_wrap_ = false;
      if (col_ > 0) --col_;
    } else if (c >= 0xC0) {
      utf8_.push_back(ch);
    } else if (c >= 0x20 && c != 0x7f) {
      Put(std::string_view(&ch, 1));
    }
  }
}

std::vector<std::string> TermScreen::Rows() const {
  std::vector<std::string> out;
  for (const auto& r : rows_) {
    std::string s;
    for (const auto& cell : r) s.append(cell.data(), cell.size());
    s.erase(s.find_last_not_of(' ') + 1);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> TermScreen::Text() const {
  std::vector<std::string> out;
  for (std::string& r : Rows()) {
    if (!r.empty()) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace tovrenna
