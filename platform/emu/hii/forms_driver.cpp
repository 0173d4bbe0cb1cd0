/*
 * Turns a HII package list into a running driver on the emulated board. ReadFormsStores checks the
 * list, picks its forms and strings and has a Reader walk the IFR opcodes once, collecting
 * variable stores and the standard defaults of their questions. Defaults given by expressions are
 * set aside until the form set closes, since they may refer to questions that come later.
 * StartFormsDriver then puts a device path and config access on a new handle, creates the
 * variables that do not exist yet and registers the list with the database. HiiFilesEntry does
 * this for each listed file and carries on past a refused one.
 */
#include "platform/emu/hii/forms_driver.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "base/guid.h"
#include "platform/emu/device_path_text.h"
#include "platform/emu/hii/hii.h"
#include "uefi/protocols/hii_ifr.h"

namespace emu::hii {

namespace {

// Used for buffer and name/value stores, whose opcodes carry no attributes. An EFI variable store
// brings its own.
constexpr uint32_t kBufferStoreAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

uint16_t Rd16(const uint8_t* p) {
  uint16_t v;
  // Opcodes are packed with no padding, so a field may sit at an odd address and is copied rather
  // than read through a cast.
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// n is what remains of the opcode, so a name without a terminator ends where its opcode does.
std::u16string AsciiName(const uint8_t* p, size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n && p[i]; ++i) s.push_back(p[i]);
  return s;
}

// The question being read: where its value lives and how wide it is.
struct Question {
  // Zero means that no question is open; the reader tests this field for that.
  uint8_t opcode = 0;
  uint16_t store = 0;
  uint16_t info = 0;  // offset, or the name's string id
  size_t width = 0;
  uint16_t id = 0;
  std::vector<uint8_t> value;  // its standard default, when it has one
  bool hasDefault = false;
  size_t depth = 0;  // the scope depth its END closes
  // A standard default given by an expression: the opcodes inside its
  // VALUE (postfix), and whether the reader is inside that VALUE now.
  std::vector<std::vector<uint8_t>> expression;
  bool inValue = false;
  size_t valueDepth = 0;
};

// The value of a default's expression (postfix opcodes) with question
// references read through `read`, as the browser's Load Defaults computes
// it: 64-bit numbers that wrap. Nothing when an opcode is not one a build
// can evaluate, a reference is not known, or it divides by zero.
std::optional<uint64_t> FoldExpression(const std::vector<std::vector<uint8_t>>& codes,
                                       const std::function<std::optional<uint64_t>(uint16_t)>& read) {
  // Operands are pushed and operators take them from the top: 10, 3, SUBTRACT leaves 7.
  std::vector<uint64_t> stack;
  for (const auto& b : codes) {
    uint8_t code = b[0];
    if (code >= EFI_IFR_UINT8_OP && code <= EFI_IFR_UINT64_OP) {
      // The four constant opcodes are numbered in a row, so the distance from the first gives the
      // width: 0, 1, 2, 3 become 1, 2, 4, 8 bytes. Narrow constants are zero-extended.
      size_t w = size_t(1) << (code - EFI_IFR_UINT8_OP);
      if (b.size() < 2 + w) return std::nullopt;
      uint64_t v = 0;
      std::memcpy(&v, b.data() + 2, w);
      stack.push_back(v);
      continue;
    }
    switch (code) {
      case EFI_IFR_TRUE_OP:
      case EFI_IFR_ONE_OP: stack.push_back(1); continue;
      case EFI_IFR_FALSE_OP:
      case EFI_IFR_ZERO_OP: stack.push_back(0); continue;
      case EFI_IFR_ONES_OP: stack.push_back(~uint64_t(0)); continue;
      case EFI_IFR_QUESTION_REF1_OP:
      case EFI_IFR_EQ_ID_VAL_OP: {
        // The question id is at byte 2. EQ_ID_VAL also holds the 16-bit number to compare with at
        // byte 4, and pushes 1 or 0 instead of the question's value.
        if (b.size() < (code == EFI_IFR_EQ_ID_VAL_OP ? 6u : 4u)) return std::nullopt;
        std::optional<uint64_t> v = read(Rd16(b.data() + 2));
        if (!v) return std::nullopt;
        stack.push_back(code == EFI_IFR_EQ_ID_VAL_OP ? uint64_t(*v == Rd16(b.data() + 4)) : *v);
        continue;
      }
      case EFI_IFR_NOT_OP:
      case EFI_IFR_BITWISE_NOT_OP:
        if (stack.empty()) return std::nullopt;
        stack.back() = code == EFI_IFR_NOT_OP ? uint64_t(!stack.back()) : ~stack.back();
        continue;
      // The cases above go straight to the next opcode. What is left is treated as a binary
      // operator, and an unknown opcode is turned away by the second switch.
      default: break;
    }
    if (stack.size() < 2) return std::nullopt;
    // The right operand was pushed last, so it comes off first; the result then overwrites the
    // left one in place.
    uint64_t r = stack.back();
    stack.pop_back();
    uint64_t l = stack.back();
    uint64_t v = 0;
    switch (code) {
      case EFI_IFR_ADD_OP: v = l + r; break;
      case EFI_IFR_SUBTRACT_OP: v = l - r; break;
      case EFI_IFR_MULTIPLY_OP: v = l * r; break;
      case EFI_IFR_DIVIDE_OP:
        if (!r) return std::nullopt;
        v = l / r;
        break;
      case EFI_IFR_MODULO_OP:
        if (!r) return std::nullopt;
        v = l % r;
        break;
      case EFI_IFR_BITWISE_AND_OP: v = l & r; break;
      case EFI_IFR_BITWISE_OR_OP: v = l | r; break;
      case EFI_IFR_AND_OP: v = l && r; break;
      case EFI_IFR_OR_OP: v = l || r; break;
      case EFI_IFR_EQUAL_OP: v = l == r; break;
      case EFI_IFR_NOT_EQUAL_OP: v = l != r; break;
      case EFI_IFR_GREATER_THAN_OP: v = l > r; break;
      case EFI_IFR_GREATER_EQUAL_OP: v = l >= r; break;
      case EFI_IFR_LESS_THAN_OP: v = l < r; break;
      case EFI_IFR_LESS_EQUAL_OP: v = l <= r; break;
      default: return std::nullopt;
    }
    stack.back() = v;
  }
  // A well-formed expression leaves exactly one value. An empty one, or one with operands left
  // over, gives nothing.
  if (stack.size() != 1) return std::nullopt;
  return stack[0];
}

size_t ValueWidth(uint8_t type, size_t bufferLength) {
  switch (type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    case EFI_IFR_TYPE_TIME: return 3;
    case EFI_IFR_TYPE_BUFFER: return bufferLength;
    case EFI_IFR_TYPE_REF: return sizeof(EFI_HII_REF);
    // Zero says that no inline value of known width follows. For a DEFAULT, the reader then looks
    // for a VALUE expression.
    default: return 0;
  }
}

class Reader {
 public:
  Reader(const uint8_t* ifr, size_t size, const StringPackageModel* strings)
      : p_(ifr), size_(size), strings_(strings) {}

  bool Read(FormsSummary* out, std::string* error) {
    size_t at = 0;
    size_t depth = 0;
    bool first = true;
    while (at < size_) {
      if (size_ - at < 2) return Fail(error, "truncated opcode", at);
      const uint8_t* op = p_ + at;
      // The second byte packs the length in its low seven bits and the scope flag in the top one:
      // 0x8E is 14 bytes long and opens a scope.
      size_t len = op[1] & 0x7F;
      bool scope = op[1] & 0x80;
      // The minimum of 2 also guarantees that the loop moves forward.
      if (len < 2 || len > size_ - at) return Fail(error, "opcode length", at);
      if (first && op[0] != EFI_IFR_FORM_SET_OP) return Fail(error, "no FORM_SET first", at);
      if (first && len >= 18) std::memcpy(&out->formSet, op + 2, 16);
      first = false;
      // An opcode that opens a scope is given the depth inside it, and an END is given the depth
      // it is about to close. The two numbers are therefore equal for a matching pair.
      Opcode(op, len, depth + (scope ? 1 : 0), out);
      if (op[0] == EFI_IFR_END_OP) {
        if (depth == 0) return Fail(error, "END without a scope", at);
        // This comes after Opcode, which may need the END to close a VALUE, and before depth is
        // lowered, while it still equals the question's own.
        if (current_.opcode && current_.depth == depth) Finish(out);
        // Reading ends with the form set's scope, and bytes after it are not looked at. By now
        // every question has been filed, so references in expressions can be resolved in either
        // direction.
        if (--depth == 0) {
          FoldExpressionDefaults(out);
          return true;
        }
      } else if (scope) {
        ++depth;
      }
      at += len;
    }
    return Fail(error, "FORM_SET scope left open", at);
  }

 private:
  bool Fail(std::string* error, const char* why, size_t at) {
    if (error) *error = std::string(why) + " at IFR byte " + std::to_string(at);
    return false;
  }

  std::u16string String(uint16_t id) const {
    // String ids start at 1, with 0 meaning none. An unknown id gives an empty string, the same as
    // no string package at all.
    if (!strings_ || id == 0 || id > strings_->strings.size()) return {};
    const StringEntry& e = strings_->strings[id - 1];
    return e.present ? e.text : std::u16string();
  }

  // The pointer goes into the vector of stores and lasts only until another store is added.
  FormsStore* Store(FormsSummary* out, uint16_t id) {
    for (auto& s : out->stores)
      if (s.id == id) return &s;
    return nullptr;
  }

  // Stores are recorded first, then the start of a question, and whatever remains is taken as
  // content of the open question. Opcodes outside any question are ignored.
  void Opcode(const uint8_t* op, size_t len, size_t scopeDepth, FormsSummary* out) {
    switch (op[0]) {
      case EFI_IFR_VARSTORE_OP:
        // The fixed part is 22 bytes and the rest is the name. A shorter opcode is passed over
        // without failing the read.
        if (len >= 22) {
          FormsStore s;
          std::memcpy(&s.guid, op + 2, 16);
          s.id = Rd16(op + 18);
          s.size = Rd16(op + 20);
          s.name = AsciiName(op + 22, len - 22);
          s.attributes = kBufferStoreAttributes;
          // Bytes that no question's default covers keep this zero.
          s.defaults.assign(s.size, 0);
          out->stores.push_back(s);
        }
        return;
      case EFI_IFR_VARSTORE_EFI_OP:
        if (len >= 26) {
          FormsStore s;
          s.kind = FormsStore::Kind::Efi;
          s.id = Rd16(op + 2);
          std::memcpy(&s.guid, op + 4, 16);
          s.attributes = Rd32(op + 20);
          s.size = Rd16(op + 24);
          s.name = AsciiName(op + 26, len - 26);
          s.defaults.assign(s.size, 0);
          out->stores.push_back(s);
        }
        return;
      case EFI_IFR_VARSTORE_NAME_VALUE_OP:
        if (len >= 20) {
          FormsStore s;
          s.kind = FormsStore::Kind::NameValue;
          s.id = Rd16(op + 2);
          std::memcpy(&s.guid, op + 4, 16);
          s.attributes = kBufferStoreAttributes;
          // This store has no size or layout of its own; Finish adds its names as the questions
          // that use them close.
          out->stores.push_back(s);
        }
        return;
      default: break;
    }
    // The common question header ends at byte 13. While a question is open, another one inside its
    // scope is not started.
    if (len >= 13 && !current_.opcode) {
      size_t width = 0;
      switch (op[0]) {
        case EFI_IFR_ONE_OF_OP:
        case EFI_IFR_NUMERIC_OP:
          // The low two flag bits are a power of two: 0 is one byte, 1 is two, 3 is eight.
          if (len >= 14) width = size_t(1) << (op[13] & 3);
          break;
        case EFI_IFR_CHECKBOX_OP: width = 1; break;
        case EFI_IFR_STRING_OP:
          // The byte is the maximum length in characters, so the width is twice that; 20
          // characters take 40 bytes.
          if (len >= 15) width = size_t(op[14]) * 2;
          break;
        case EFI_IFR_PASSWORD_OP:
          if (len >= 17) width = size_t(Rd16(op + 15)) * 2;
          break;
        case EFI_IFR_DATE_OP: width = 4; break;
        case EFI_IFR_TIME_OP: width = 3; break;
        case EFI_IFR_ORDERED_LIST_OP:
          if (len >= 14) width = op[13];  // elements; their width comes with the first option
          break;
        case EFI_IFR_REF_OP:
          // Longer forms of REF carry their target in the opcode. Only the bare 13-byte form keeps
          // a target in storage and so has a value.
          if (len == 13) width = sizeof(EFI_HII_REF);
          break;
        default: break;
      }
      // Width is still zero for opcodes that are not questions with storage, and these fall
      // through to the code below.
      if (width) {
        current_ = Question{};
        current_.opcode = op[0];
        current_.id = Rd16(op + 6);
        current_.store = Rd16(op + 8);
        current_.info = Rd16(op + 10);
        current_.width = width;
        current_.depth = scopeDepth;
        if (op[0] == EFI_IFR_CHECKBOX_OP && len >= 14 && (op[13] & EFI_IFR_CHECKBOX_DEFAULT)) {
          current_.value = {1};
          current_.hasDefault = true;
        }
        // Without a scope there can be no options or defaults to wait for, and no END will come to
        // finish the question.
        if (!(op[1] & 0x80)) Finish(out);
        return;
      }
    }
    if (!current_.opcode) return;
    if (current_.inValue) {
      // The default's expression, up to the END that closes its VALUE.
      if (op[0] == EFI_IFR_END_OP && scopeDepth == current_.valueDepth) {
        current_.inValue = false;
        return;
      }
      size_t w = op[0] >= EFI_IFR_UINT8_OP && op[0] <= EFI_IFR_UINT64_OP ? size_t(1) << (op[0] - EFI_IFR_UINT8_OP) : 0;
      if (current_.expression.empty() && w && 2 + w <= len) {
        // A constant first is the default, as the engine's parser takes it.
        current_.value.assign(op + 2, op + 2 + w);
        current_.hasDefault = true;
      }
      current_.expression.emplace_back(op, op + len);
      return;
    }
    if (op[0] == EFI_IFR_ONE_OF_OPTION_OP && len >= 6) {
      size_t w = ValueWidth(op[5], 0);
      // The first option fixes the element width of an ordered list; an option type without a
      // known width counts as one byte.
      if (current_.opcode == EFI_IFR_ORDERED_LIST_OP && !elementWidth_) elementWidth_ = w ? w : 1;
      // The value must lie wholly within the opcode. If several options are flagged, the last one
      // read wins.
      if ((op[4] & EFI_IFR_OPTION_DEFAULT) && w && 6 + w <= len) {
        current_.value.assign(op + 6, op + 6 + w);
        current_.hasDefault = true;
      }
    } else if (op[0] == EFI_IFR_DEFAULT_OP && len >= 5 && Rd16(op + 2) == EFI_HII_DEFAULT_CLASS_STANDARD) {
      size_t w = ValueWidth(op[4], len - 5);
      if (w && 5 + w <= len) {
        // For a string question the opcode holds a string id, so the text itself is looked up. It
        // is stored without a terminator, and Finish pads it.
        if (op[4] == EFI_IFR_TYPE_STRING && current_.opcode == EFI_IFR_STRING_OP) {
          std::u16string text = String(Rd16(op + 5));
          const uint8_t* b = reinterpret_cast<const uint8_t*>(text.data());
          current_.value.assign(b, b + text.size() * 2);
        } else {
          current_.value.assign(op + 5, op + 5 + w);
        }
        current_.hasDefault = true;
      } else {
        pendingExpression_ = true;  // a constant VALUE expression may follow
      }
    } else if (pendingExpression_ && op[0] == EFI_IFR_VALUE_OP && (op[1] & 0x80) && current_.expression.empty()) {
      // Only the first VALUE scope after a standard default is taken, as the empty-expression test
      // shows.
      current_.inValue = true;
      current_.valueDepth = scopeDepth;
      pendingExpression_ = false;
    } else if (op[0] != EFI_IFR_VALUE_OP) {
      // A DEFAULT of another class also ends up here, so the VALUE that follows it is not mistaken
      // for the standard default.
      pendingExpression_ = false;
    }
  }

  // Files the finished question's default in its store.
  void Finish(FormsSummary* out) {
    // The question is copied and the reader's state cleared before any early return, so nothing
    // carries over into the next question.
    Question q = current_;
    current_ = Question{};
    size_t width = q.width;
    // An ordered list counted elements until now: 8 elements of 2 bytes make 16.
    if (q.opcode == EFI_IFR_ORDERED_LIST_OP) width *= elementWidth_ ? elementWidth_ : 1;
    elementWidth_ = 0;
    pendingExpression_ = false;
    FormsStore* s = Store(out, q.store);
    if (!s || !width) return;
    std::vector<uint8_t> value = q.value;
    // Fits the value to the question: the text "AB" in a field of 5 characters becomes 4 bytes of
    // text and 6 of zeros, and an overlong value is cut.
    value.resize(width, 0);
    if (s->kind == FormsStore::Kind::NameValue) {
      std::u16string name = String(q.info);
      if (name.empty()) return;
      // Several questions may share one name. They make a single entry with the first one's width,
      // and a later default replaces the value.
      for (auto& n : s->names)
        if (n.name == name) {
          if (q.hasDefault) n.value = value;
          return;
        }
      s->names.push_back(FormsStore::Name{name, uint16_t(width), value});
      return;
    }
    // A question reaching past the end of its store is dropped, which keeps the copies here and in
    // the folding step within bounds.
    if (size_t(q.info) + width > s->defaults.size()) return;
    size_t store = size_t(s - out->stores.data());
    // Id 0 cannot be referred to, so it is not recorded.
    if (q.id) questions_[q.id] = Place{store, q.info, width};
    // A default known outright takes precedence over an expression; only the latter is put off.
    if (q.hasDefault)
      std::memcpy(s->defaults.data() + q.info, value.data(), width);
    else if (!q.expression.empty())
      folds_.push_back(Fold{Place{store, q.info, width}, q.expression});
  }

  // The expression defaults folded in where they can be, their
  // references reading the other questions' defaults (an expression of
  // expressions takes as many rounds as it needs). What cannot be folded
  // stays zero.
  void FoldExpressionDefaults(FormsSummary* out) {
    std::vector<bool> done(folds_.size(), false);
    // True while some unfolded expression still has to write this place. Reading it early would
    // give the zero it starts with instead of its default.
    auto waiting = [&](const Place& p) {
      for (size_t k = 0; k < folds_.size(); ++k)
        if (!done[k] && folds_[k].place.store == p.store && folds_[k].place.offset == p.offset) return true;
      return false;
    };
    auto read = [&](uint16_t id) -> std::optional<uint64_t> {
      auto it = questions_.find(id);
      // A value wider than 8 bytes does not fit a number and cannot be used in an expression.
      if (it == questions_.end() || it->second.width > 8 || waiting(it->second)) return std::nullopt;
      uint64_t v = 0;
      std::memcpy(&v, out->stores[it->second.store].defaults.data() + it->second.offset, it->second.width);
      return v;
    };
    // If A is B + 1, B is C * 2 and C is 3, with A listed first, round one skips A and sets B to
    // 6, and round two sets A to 7. Expressions that wait for each other make no progress, which
    // ends the loop.
    for (bool progress = true; progress;) {
      progress = false;
      for (size_t k = 0; k < folds_.size(); ++k) {
        if (done[k]) continue;
        std::optional<uint64_t> v = FoldExpression(folds_[k].codes, read);
        if (!v) continue;
        const Place& p = folds_[k].place;
        uint64_t value = *v;
        // The low bytes are stored, so 0x1FF in a one-byte question becomes 0xFF. Bytes beyond the
        // eighth stay zero.
        std::memcpy(out->stores[p.store].defaults.data() + p.offset, &value, std::min<size_t>(p.width, 8));
        done[k] = progress = true;
      }
    }
  }

  const uint8_t* p_;
  size_t size_;
  const StringPackageModel* strings_;
  // The store is kept as an index because a pointer would dangle once the vector of stores grows.
  struct Place {
    size_t store = 0;  // index in the summary's stores
    size_t offset = 0;
    size_t width = 0;
  };
  struct Fold {
    Place place;
    std::vector<std::vector<uint8_t>> codes;
  };

  Question current_;
  size_t elementWidth_ = 0;
  bool pendingExpression_ = false;
  std::map<uint16_t, Place> questions_;  // question id -> its place in a buffer store
  std::vector<Fold> folds_;
};

// The GUID of every --hii file's vendor device path: this base with the
// file's index in its last two bytes.
constexpr EFI_GUID kHiiFilePathBase = {0x4E7C9D21, 0x0B6A, 0x4F3E, {0x9A, 0x58, 0x2D, 0x71, 0xC4, 0x0E, 0x00, 0x00}};

EFI_STATUS EFIAPI HiiFilesEntry(EFI_HANDLE image, EFI_SYSTEM_TABLE* st) {
  (void)image;
  (void)st;
  Machine& m = Machine::Current();
  HiiFiles* files = m.Get<HiiFiles>();
  if (!files) return EFI_SUCCESS;
  for (size_t i = 0; i < files->paths.size(); ++i) {
    const std::string& path = files->paths[i];
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    // A file that did not open has its fail bit set without end of file, which tells it from one
    // read to its end.
    if (!in.good() && !in.eof()) why = "cannot be read";
    if (why.empty()) why = CheckPackageList(list.data(), list.size());
    // The length in the header must match the file exactly, so trailing bytes refuse the file. The
    // size test comes first because the length field ends at byte 20.
    if (why.empty() && list.size() >= 20 && Rd32(list.data() + 16) != list.size()) why = "data after the package list";
    FormsDriverState* state = nullptr;
    EFI_STATUS s = EFI_SUCCESS;
    if (why.empty()) s = StartFormsDriver(m, list, HiiFilePathGuid(i), path, nullptr, &state);
    if (!why.empty() || EFI_ERROR(s)) {
      m.log().Write("hii-file-refused " + Quote(path) + " " + Quote(why.empty() ? "refused by the database" : why));
      m.Fault("--hii " + path + ": " + (why.empty() ? "the HII database refused the package list" : why));
      continue;
    }
    // On success StartFormsDriver has always filled in state, so it can be used here.
    m.log().Write("hii-file " + Quote(path) + " " +
                  DevicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(state->devicePath.data())));
  }
  // Refused files are logged and reported as faults, but the driver itself still starts.
  return EFI_SUCCESS;
}

}  // namespace

bool ReadFormsStores(const std::vector<uint8_t>& list, FormsSummary* out, std::string* error) {
  *out = FormsSummary{};
  std::string why = CheckPackageList(list.data(), list.size());
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  const uint8_t* forms = nullptr;
  size_t formsSize = 0;
  StringPackageModel english;
  bool haveStrings = false;
  size_t total = Rd32(list.data() + 16);
  // Each package begins with a word holding its length in the low 24 bits and its type in the top
  // 8. A length under 4 stops the walk, which could otherwise stand still.
  for (size_t at = sizeof(EFI_HII_PACKAGE_LIST_HEADER); at + 4 <= total;) {
    uint32_t word = Rd32(list.data() + at);
    size_t len = word & 0xFFFFFF;
    uint8_t type = uint8_t(word >> 24);
    if (type == EFI_HII_PACKAGE_END || len < 4) break;
    // Only the first forms package is read, and the Reader gets it without the 4-byte header.
    if (type == EFI_HII_PACKAGE_FORMS && !forms) {
      forms = list.data() + at + 4;
      formsSize = len - 4;
    } else if (type == EFI_HII_PACKAGE_STRINGS) {
      StringPackageModel model;
      std::string e;
      // The first string package that decodes is kept as a fallback until an en-US one turns up.
      // So despite its name, `english` may hold another language.
      if (DecodeStringPackage(list.data() + at, len, &model, &e) &&
          (!haveStrings || SameLanguage(model.language.c_str(), "en-US"))) {
        // Once an en-US package has been chosen, later ones do not replace it.
        bool wasEnglish = haveStrings && SameLanguage(english.language.c_str(), "en-US");
        if (!wasEnglish) {
          english = model;
          haveStrings = true;
        }
      }
    }
    at += len;
  }
  if (!forms) {
    if (error) *error = "no FORMS package";
    return false;
  }
  // The Reader keeps plain pointers into the list and the string model, both of which outlive it
  // here.
  Reader reader(forms, formsSize, haveStrings ? &english : nullptr);
  return reader.Read(out, error);
}

EFI_STATUS StartFormsDriver(Machine& m, const std::vector<uint8_t>& list, const EFI_GUID& pathGuid,
                            const std::string& source, const std::function<bool(const FormsStore&)>& owns,
                            FormsDriverState** out) {
  std::string why;
  FormsSummary forms;
  // The list is parsed before anything is installed, so a bad one leaves no handle behind.
  if (!ReadFormsStores(list, &forms, &why)) {
    m.log().Write("hii-forms-refused " + Quote(source) + " " + Quote(why));
    return EFI_INVALID_PARAMETER;
  }
  auto* state = m.Add<FormsDriverState>();
  state->forms = forms;
  state->source = source;
  state->devicePath = DevicePathBuilder().Vendor(HARDWARE_DEVICE_PATH, pathGuid).Build();
  // The interface is the path's own buffer, so devicePath must not be changed or resized while it
  // is installed.
  EFI_STATUS s = m.BootServices()->InstallProtocolInterface(
      &state->driverHandle, fw::GuidPtr(kEfiDevicePathProtocolGuid), EFI_NATIVE_INTERFACE, state->devicePath.data());
  if (EFI_ERROR(s)) return s;
  state->access = std::make_unique<NvramConfigAccess>(m);
  for (const FormsStore& store : forms.stores) {
    // An empty `owns` means every store. The answer only decides whether variables are created;
    // config access learns of the store either way.
    bool own = !owns || owns(store);
    if (store.kind == FormsStore::Kind::NameValue) {
      NvramConfigAccess::NameValueStore nv{store.guid, store.attributes, {}};
      for (const auto& n : store.names) {
        nv.names.push_back({n.name, n.width, n.value});
        // An existing variable is left alone, so saved settings survive and defaults only fill the
        // gaps.
        if (own && !m.nvram().Find(n.name, store.guid))
          m.nvram().Set(n.name.c_str(), &store.guid, store.attributes, n.value.size(), n.value.data());
      }
      state->access->Add(nv);
      continue;
    }
    state->access->Add(
        NvramConfigAccess::BufferStore{store.name, store.guid, store.attributes, store.size, store.defaults});
    if (own && !m.nvram().Find(store.name, store.guid))
      m.nvram().Set(store.name.c_str(), &store.guid, store.attributes, store.defaults.size(), store.defaults.data());
  }
  // Config access goes on the handle before the package list is registered for it, so the handle
  // is complete by the time the database ties the forms to it.
  s = state->access->Install(state->driverHandle);
  if (EFI_ERROR(s)) return s;
  void* db = nullptr;
  s = m.BootServices()->LocateProtocol(fw::GuidPtr(kEfiHiiDatabaseProtocolGuid), nullptr, &db);
  if (EFI_ERROR(s)) return s;
  auto* database = static_cast<EFI_HII_DATABASE_PROTOCOL*>(db);
  s = database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER*>(list.data()),
                               state->driverHandle, &state->hiiHandle);
  // The state is handed out even if the database refused the list, so the caller must look at the
  // status and not at the pointer.
  if (out) *out = state;
  return s;
}

EFI_GUID HiiFilePathGuid(size_t index) {
  EFI_GUID g = kHiiFilePathBase;
  // The index is stored high byte first: 258 gives 01 02. Paths stay distinct for indexes up to
  // 65535.
  g.Data4[6] = uint8_t(index >> 8);
  g.Data4[7] = uint8_t(index);
  return g;
}

ImageDefinition HiiFilesDriverDefinition() {
  ImageDefinition def;
  def.name = "hii-files";
  def.description = "HII package lists given with --hii";
  def.kind = ImageKind::Driver;
  // Only the entry point is set here; the list of files is fetched from the machine when it runs.
  def.entry = HiiFilesEntry;
  return def;
}

}  // namespace emu::hii
