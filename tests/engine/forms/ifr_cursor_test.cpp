// The bounded IFR cursor and the check of a whole FORMS package: the
// opcodes a walk refuses, where the check says the damage is, and field
// reads that stay inside their opcode.
#include "engine/forms/ifr_cursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "host/ifr/ifr_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const EFI_GUID kFormSet = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// A package: the FORMS header, then IFR built by the function (inside a
// FORM_SET with one form, unless `raw`).
Bytes Package(const std::function<void(ifr::Builder&)>& body) {
  ifr::Builder b;
  b.FormSet(kFormSet, 1, 2).Form(1, 3);
  body(b);
  // Closes the form and then the form set, so the body must close every scope it opens itself.
  b.End().End();
  return b.Package();
}

// Wraps raw IFR whose scopes may be deliberately unbalanced. The header's low 24 bits hold the
// length, its own 4 bytes included, and the top byte holds the package type.
Bytes WithHeader(Bytes ifr) {
  uint32_t length = uint32_t(ifr.size() + 4) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24);
  Bytes out(4 + ifr.size());
  std::memcpy(out.data(), &length, 4);
  std::copy(ifr.begin(), ifr.end(), out.begin() + 4);
  return out;
}

// The offset of the first byte of `needle` in a package.
size_t Find(const Bytes& hay, const Bytes& needle) {
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
    if (std::equal(needle.begin(), needle.end(), hay.begin() + long(i))) return i;
  // Callers use the result as an index without testing it, so the bytes they look for must be in
  // the package.
  return SIZE_MAX;
}

TEST(IfrCursor, AWellFormedPackagePasses) {
  Bytes p = Package([](ifr::Builder& b) {
    b.OneOf({4, 5, 0x100, 1, 0, 0}, 1).Option(6, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1).End();
    b.SuppressIf().EqIdVal(0x100, 0).Numeric({7, 8, 0x101, 1, 1, 0}, 2, 0, 10, 1).End();
  });
  EXPECT_EQ(engine::ValidateFormPackage(p.data(), p.size()), EFI_SUCCESS);
  // Trailing bytes after the form set's END are not part of it.
  p.push_back(0);
  // The header still gives the old length, one less than the size passed in; a buffer longer than
  // its package is accepted.
  EXPECT_EQ(engine::ValidateFormPackage(p.data(), p.size()), EFI_SUCCESS);
}

TEST(IfrCursor, MalformedPackagesAreRefusedWhereTheDamageIs) {
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    EFI_STATUS status;
    std::function<size_t(const Bytes&)> fault;  // expected offset (SIZE_MAX: not checked)
  };
  // Finds the expected fault by stepping over opcodes from offset 4, behind the package header.
  // The low 7 bits of an opcode's second byte are its length and the top bit marks a scope. The
  // opcode is compared before its length is judged, so a damaged opcode can still be found, and a
  // length below 2 ends the walk because a length of 0 would never advance.
  auto at = [](uint8_t opcode) {
    return [opcode](const Bytes& p) {
      for (size_t i = 4; i + 1 < p.size(); i += p[i + 1] & 0x7F) {
        if (p[i] == opcode) return i;
        if ((p[i + 1] & 0x7F) < 2) return i;
      }
      return SIZE_MAX;
    };
  };
  auto any = [](const Bytes&) { return SIZE_MAX; };
  std::vector<Case> cases = {
      {"an opcode of length 0",
       [] {
         Bytes p = Package([](ifr::Builder& b) { b.Text(4); });
         p[Find(p, {EFI_IFR_TEXT_OP, 8}) + 1] = 0;
         return p;
       },
       EFI_COMPROMISED_DATA, at(EFI_IFR_TEXT_OP)},
      {"an opcode of length 1",
       [] {
         Bytes p = Package([](ifr::Builder& b) { b.Text(4); });
         // One byte cannot hold even the opcode and length bytes, so this is refused like 0
         // although a walk would still advance.
         p[Find(p, {EFI_IFR_TEXT_OP, 8}) + 1] = 1;
         return p;
       },
       EFI_COMPROMISED_DATA, at(EFI_IFR_TEXT_OP)},
      {"the form set's END missing",
       [] {
         ifr::Builder b;
         // The single END closes the form only. The walk reaches the end of the package with the
         // form set open, which is why the fault is the package's size.
         b.FormSet(kFormSet, 1, 2).Form(1, 3).End();
         return WithHeader(b.Bytes());
       },
       EFI_COMPROMISED_DATA, [](const Bytes& p) { return p.size(); }},
      {"a question shorter than its fields",
       [] {
         Bytes p = Package([](ifr::Builder& b) { b.CheckBox({4, 5, 0x100, 1, 0, 0}); });
         size_t q = Find(p, {EFI_IFR_CHECKBOX_OP, 14});
         p[q + 1] = 10;  // the opcode now ends inside the question header
         // Taking out the 4 cut bytes puts the next opcode right behind the shortened one, and the
         // header length is rewritten to match. The question's missing fields are then the only
         // damage.
         p.erase(p.begin() + long(q) + 10, p.begin() + long(q) + 14);
         uint32_t len = uint32_t(p.size()) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24);
         std::memcpy(p.data(), &len, 4);
         return p;
       },
       EFI_COMPROMISED_DATA, at(EFI_IFR_CHECKBOX_OP)},
      {"an opcode running past the package",
       [] {
         Bytes p = Package([](ifr::Builder& b) { b.Text(4); });
         // Keeps 5 of the TEXT opcode's 8 bytes. The header is rewritten to the new size below, so
         // the opcode is at fault and not the package length.
         p.resize(Find(p, {EFI_IFR_TEXT_OP, 8}) + 5);
         uint32_t len = uint32_t(p.size()) | (uint32_t(EFI_HII_PACKAGE_FORMS) << 24);
         std::memcpy(p.data(), &len, 4);
         return p;
       },
       EFI_COMPROMISED_DATA, at(EFI_IFR_TEXT_OP)},
      {"scopes nested deeper than the limit",
       [] {
         return Package([](ifr::Builder& b) {
           // The form set and the form already hold two levels, so this many more conditions go
           // past the limit.
           for (UINT32 i = 0; i < engine::kIfrMaxDepth; ++i) b.SuppressIf().True();
           for (UINT32 i = 0; i < engine::kIfrMaxDepth; ++i) b.End();
         });
       },
       EFI_COMPROMISED_DATA, any},
      {"an END without an open scope",
       [] {
         ifr::Builder b;
         b.FormSet(kFormSet, 1, 2).End();
         Bytes ifr = b.Bytes();
         // Offset 39 is the 23 fixed bytes of FORM_SET plus one 16-byte class GUID, the place
         // right behind the opener. The first inserted END closes the form set, leaving the second
         // and the original one as trailing bytes.
         ifr.insert(ifr.begin() + 23 + 16, {EFI_IFR_END_OP, 2, EFI_IFR_END_OP, 2});
         return WithHeader(ifr);
       },
       EFI_SUCCESS, any},  // the form set's own END comes first: what follows is not walked
      {"a first opcode that is not FORM_SET",
       [] {
         ifr::Builder b;
         b.Form(1, 3).End();
         return WithHeader(b.Bytes());
       },
       EFI_COMPROMISED_DATA, [](const Bytes&) { return size_t(4); }},
      {"a FORM_MAP without a method",
       [] {
         ifr::Builder b;
         // The one case expected to give EFI_INVALID_PARAMETER, which keeps a form map with no
         // methods apart from broken structure.
         b.FormSet(kFormSet, 1, 2).FormMap(2, {}).End().End();
         return b.Package();
       },
       EFI_INVALID_PARAMETER, at(EFI_IFR_FORM_MAP_OP)},
      {"a form inside a form", [] { return Package([](ifr::Builder& b) { b.Form(2, 3).End(); }); },
       EFI_COMPROMISED_DATA,
       [](const Bytes& p) {
         // The second byte is length 6 with the scope bit, and the next two are form id 2.
         // Searching by opcode alone would stop at the enclosing form, whose id is 1.
         return Find(p, {EFI_IFR_FORM_OP, 0x86, 2, 0});
       }},
      {"a second FORM_SET",
       [] {
         ifr::Builder b;
         b.FormSet(kFormSet, 1, 2).FormSet(kFormSet, 1, 2).End().End();
         return b.Package();
       },
       EFI_COMPROMISED_DATA, any},
      {"256 defaults in one question",
       [] {
         return Package([](ifr::Builder& b) {
           b.Numeric({4, 5, 0x100, 1, 0, 0}, 1, 0, 9, 1, EFI_IFR_DISPLAY_UINT_DEC, true);
           // The ids run from 0 to 255 without a repeat, so the number of defaults is what gets
           // refused, not a duplicate.
           for (int i = 0; i < 256; ++i) b.Default(uint16_t(i), EFI_IFR_TYPE_NUM_SIZE_8, 1);
           b.End();
         });
       },
       EFI_COMPROMISED_DATA, any},
      {"more options than a question may have",
       [] {
         return Package([](ifr::Builder& b) {
           b.OneOf({4, 5, 0x100, 1, 0, 0}, 2);
           // The loop includes its upper limit, which makes one option more than allowed.
           for (UINT32 i = 0; i <= engine::kMaxOptions; ++i) b.Option(6, 0, EFI_IFR_TYPE_NUM_SIZE_16, i);
           b.End();
         });
       },
       EFI_COMPROMISED_DATA, any},
      {"a package header longer than the package",
       [] {
         Bytes p = Package([](ifr::Builder&) {});
         // Only the low byte of the length is written, which gives size plus one as long as the
         // package is shorter than 255 bytes.
         p[0] = uint8_t(p.size() + 1);
         return p;
       },
       EFI_COMPROMISED_DATA, [](const Bytes&) { return size_t(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes p = c.make();
    // A start value that is no case's expected offset, so a fault left unset fails the comparison.
    UINTN fault = 12345;
    EXPECT_EQ(engine::ValidateFormPackage(p.data(), p.size(), &fault), c.status);
    size_t expected = c.fault(p);
    if (expected != SIZE_MAX) {
      EXPECT_EQ(fault, expected);
    }
  }
  Bytes strings = {8, 0, 0, EFI_HII_PACKAGE_STRINGS, 0, 0, 0, 0};
  // A well-formed package of another type gets its own status, distinct from damage.
  EXPECT_EQ(engine::ValidateFormPackage(strings.data(), strings.size()), EFI_UNSUPPORTED);
}

TEST(IfrCursor, WalksStayInsideTheirBoundsAndScopes) {
  Bytes p = Package([](ifr::Builder& b) {
    b.OneOf({4, 5, 0x100, 1, 0, 0}, 1)
        .Option(6, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0)
        .SuppressIf()
        .True()
        .Option(7, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1)
        .End()
        .End()
        .Text(8);
  });
  // The one-of is 17 bytes with the scope bit set: 13 of opcode and question header, 1 of flags,
  // and a minimum, maximum and step of 1 byte each.
  const UINT8* oneOf = p.data() + Find(p, {EFI_IFR_ONE_OF_OP, 0x80 | 17});
  // The question's scope: the opener, two options, the condition with its
  // expression and END, and the END that closes it; the TEXT is outside.
  engine::IfrScopeWalk walk(oneOf, p.data() + p.size());
  std::vector<UINT8> seen;
  engine::IfrOp op;
  while (walk.Next(&op)) seen.push_back(op.opcode);
  EXPECT_EQ(seen, (std::vector<UINT8>{EFI_IFR_ONE_OF_OP, EFI_IFR_ONE_OF_OPTION_OP, EFI_IFR_SUPPRESS_IF_OP,
                                      EFI_IFR_TRUE_OP, EFI_IFR_ONE_OF_OPTION_OP, EFI_IFR_END_OP, EFI_IFR_END_OP}));
  // Skipping the scope stops at its END and counts what it passed.
  engine::IfrCursor cursor(oneOf, p.data() + p.size());
  // SkipScope needs the opcode that opened the scope, so the opener is read first.
  ASSERT_TRUE(cursor.Next(&op));
  UINT32 skipped = 0;
  EXPECT_TRUE(cursor.SkipScope(op, &skipped));
  // Two options, the SUPPRESS_IF, its TRUE and its END make 5. The one-of's own END is not counted
  // and is the next opcode read.
  EXPECT_EQ(skipped, 5u);
  ASSERT_TRUE(cursor.Next(&op));
  EXPECT_EQ(op.opcode, EFI_IFR_END_OP);
  // A walk cut short inside the scope reports the damage.
  engine::IfrCursor cut(oneOf, oneOf + 20);
  // The bound of 20 leaves the 17-byte opener whole and cuts 3 bytes into the first option, so
  // this read succeeds and the skip fails.
  ASSERT_TRUE(cut.Next(&op));
  EXPECT_FALSE(cut.SkipScope(op));
  EXPECT_EQ(cut.Error(), EFI_COMPROMISED_DATA);
  // Field reads give 0 past the opcode's own length.
  EXPECT_EQ(engine::IfrU16(oneOf, 6), 0x100);
  // The read starts on the opcode's last byte and would take one byte of the next opcode; it gives
  // 0, not half a value.
  EXPECT_EQ(engine::IfrU16(oneOf, engine::IfrLength(oneOf) - 1), 0);
  // Bytes 12 to 19 reach past the 17-byte opcode, so the result is 0 even though the package has
  // bytes there.
  EXPECT_EQ(engine::IfrU64(oneOf, 12), 0u);
}

}  // namespace
