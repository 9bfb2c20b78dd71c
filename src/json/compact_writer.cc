// The compact form's entry: the text is built in one allocation of an
// estimated size.
#include "json/writer.h"

#include <string>
#include <vector>

#include "json/large_buffer.h"
#include "json/writer_internal.h"

namespace tovrenna {
namespace {

// An upper estimate of the compact text's size, so that it is built in one
// allocation instead of being copied at every doubling.
size_t EstimateSize(const JsonValue& root) {
  struct Open {
    JsonItems items;
    JsonMembers members;
    size_t next;
    size_t count;
  };
  std::vector<Open> stack;
  size_t total = 0;
  JsonValue v = root;
  for (;;) {
    switch (v.kind()) {
      case JsonKind::kNull:
      case JsonKind::kBool: total += 5; break;
      case JsonKind::kNumber: total += 24; break;
      case JsonKind::kInt:
      case JsonKind::kUint: total += 20; break;
      case JsonKind::kString: total += v.str().size() + 2; break;
      case JsonKind::kArray:
        total += 2;
        if (!v.items().empty()) stack.push_back({v.items(), {}, 0, v.items().size()});
        break;
      case JsonKind::kObject:
        total += 2;
        if (!v.members().empty()) stack.push_back({{}, v.members(), 0, v.members().size()});
        break;
    }
    while (!stack.empty() && stack.back().next == stack.back().count) stack.pop_back();
    if (stack.empty()) break;
    Open& o = stack.back();
    const size_t i = o.next++;
    total += 1;
    if (!o.members.empty()) {
      total += o.members.key(i).size() + 4;
      v = o.members[i].value();
    } else {
      v = o.items[i];
    }
  }
  return total + total / 32;
}

}  // namespace

Error WriteJson(const JsonValue& v, std::string* out) {
  size_t mark = out->size();
  out->reserve(mark + EstimateSize(v));
  AdviseLargeBuffer(out->data() + mark, out->capacity() - mark);
  return json_internal::Writer(json_internal::Style::kCompact, out).Write(v);
}

}  // namespace tovrenna
