// The IFR builder against opcode layouts checked by hand from the UEFI
// specification's IFR tables: every byte of every opcode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host/ifr/ifr_builder.h"
#include "platform/emu/hii/hii.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of this GUID all differ, so a swapped or misplaced byte in a GUID field makes a row
// fail.
const EFI_GUID kG = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
// The first three GUID fields are stored little-endian and the last eight bytes in written order:
// 0x01020304 becomes 04 03 02 01 and 0x0506 becomes 06 05, while 0x09 to 0x10 stay as they are.
// The list is spelled out rather than copied from kG, so the expected bytes do not depend on the
// host's memory layout.
const Bytes kGBytes = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
// Platform-setup class GUID 93039971-8545-4B04-B45E-32EB8326040E, as bytes.
const Bytes kSetupClass = {0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B,
                           0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E};
// 0F0B1735-87A0-4193-B266-538C38AF48CE.
const Bytes kTiano = {0x35, 0x17, 0x0B, 0x0F, 0xA0, 0x87, 0x93, 0x41, 0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE};

// Joins the parts in the order given. A braced part such as {0x24, 25} becomes a two-byte vector
// of those values, not 0x24 copies of 25, because vector prefers its initializer-list constructor.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Question header: prompt 0x0011, help 0x0012, question 0x0100, varstore 1,
// offset 4, flags CALLBACK.
const ifr::Question kQ{0x11, 0x12, 0x100, 1, 4, EFI_IFR_FLAG_CALLBACK};
// These eleven bytes are kQ as it follows the two-byte opcode header: five little-endian 16-bit
// fields, then one flag byte. Question id 0x100 gives 00 01. The two must change together, since
// the question rows of the table compare against this copy.
const Bytes kQBytes = {0x11, 0x00, 0x12, 0x00, 0x00, 0x01, 0x01, 0x00, 0x04, 0x00, 0x04};

// A row of the opcode table: a call on an empty builder and the exact bytes it has to leave
// behind.
struct Case {
  const char* what;
  // The rows pass generic lambdas; storing them here fixes their auto parameter to ifr::Builder,
  // so rows with different calls share one type.
  std::function<void(ifr::Builder&)> build;
  Bytes expected;
};

// Several rows differ only in what an argument or its absence selects. FormSet without a class
// list emits the platform-setup class, while an explicit empty list emits a class count of 0. The
// five REF forms share opcode 0x0F and are told apart by length alone: 13, 15, 17, 33 or 35 bytes.
// A wrong length would therefore turn one kind of link into another, even with correct fields.
TEST(IfrBuilder, OpcodesMatchTheirByteLayouts) {
  // The second byte of an opcode holds its length in the low seven bits and, in the top bit,
  // whether it opens a scope that a later END closes. The length includes the two header bytes.
  // FORM_SET is 2 + 16 (GUID) + 2 + 2 + 1 (class count) + 16 (one class) = 39, or 23 without a
  // class. Questions start from 13, the header plus kQBytes, so an 8-bit ONE_OF is 13 + 1 flag
  // byte + 3 one-byte limits = 17, and a 64-bit NUMERIC is 13 + 1 + 24 = 38.
  std::vector<Case> cases = {
      {"FORM_SET with one class", [](auto& b) { b.FormSet(kG, 2, 3); },
       Cat({{0x0E, 0x80 | 39}, kGBytes, {0x02, 0x00, 0x03, 0x00, 0x01}, kSetupClass})},
      {"FORM_SET with no class", [](auto& b) { b.FormSet(kG, 2, 3, {}); },
       Cat({{0x0E, 0x80 | 23}, kGBytes, {0x02, 0x00, 0x03, 0x00, 0x00}})},
      {"FORM", [](auto& b) { b.Form(1, 0x10); }, {0x01, 0x86, 0x01, 0x00, 0x10, 0x00}},
      {"FORM_MAP",
       [](auto& b) {
         // One pair of title and method GUID adds 18 bytes to the 4 that hold the opcode header
         // and form id, hence 22.
         b.FormMap(1, {{5, kG}});
       },
       Cat({{0x5D, 0x80 | 22, 0x01, 0x00, 0x05, 0x00}, kGBytes})},
      {"DEFAULTSTORE", [](auto& b) { b.DefaultStore(0x40, 1); }, {0x5C, 0x06, 0x40, 0x00, 0x01, 0x00}},
      {"VARSTORE", [](auto& b) { b.VarStore(2, kG, "Ab", 4); },
       Cat({{0x24, 25}, kGBytes, {0x02, 0x00, 0x04, 0x00, 'A', 'b', 0x00}})},
      {"VARSTORE_EFI", [](auto& b) { b.VarStoreEfi(1, kG, 7, "Cfg", 8); },
       Cat({{0x26, 30, 0x01, 0x00}, kGBytes, {0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 'C', 'f', 'g', 0x00}})},
      {"VARSTORE_NAME_VALUE", [](auto& b) { b.VarStoreNameValue(3, kG); }, Cat({{0x25, 20, 0x03, 0x00}, kGBytes})},
      {"VARSTORE_DEVICE", [](auto& b) { b.VarStoreDevice(9); }, {0x27, 0x04, 0x09, 0x00}},
      {"SUBTITLE",
       [](auto& b) { b.Subtitle(5, 6, EFI_IFR_FLAGS_HORIZONTAL); },
       {0x02, 0x07, 0x05, 0x00, 0x06, 0x00, 0x01}},
      {"TEXT", [](auto& b) { b.Text(5, 6, 7); }, {0x03, 0x08, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00}},
      {"IMAGE", [](auto& b) { b.Image(3); }, {0x04, 0x04, 0x03, 0x00}},
      {"ANIMATION", [](auto& b) { b.Animation(3); }, {0x1F, 0x04, 0x03, 0x00}},
      {"RESET_BUTTON", [](auto& b) { b.ResetButton(5, 6, 1); }, {0x0D, 0x08, 0x05, 0x00, 0x06, 0x00, 0x01, 0x00}},
      {"LOCKED", [](auto& b) { b.Locked(); }, {0x0B, 0x02}},
      {"CHECKBOX", [](auto& b) { b.CheckBox(kQ, EFI_IFR_CHECKBOX_DEFAULT); }, Cat({{0x06, 14}, kQBytes, {0x01}})},
      {"ONE_OF, 8-bit", [](auto& b) { b.OneOf(kQ, 1, 0, 2, 1); },
       Cat({{0x05, 0x80 | 17}, kQBytes, {0x10, 0x00, 0x02, 0x01}})},
      {"NUMERIC, 16-bit hex", [](auto& b) { b.Numeric(kQ, 2, 0, 600, 1, EFI_IFR_DISPLAY_UINT_HEX); },
       Cat({{0x07, 20}, kQBytes, {0x21, 0x00, 0x00, 0x58, 0x02, 0x01, 0x00}})},
      {"NUMERIC, 32-bit with scope", [](auto& b) { b.Numeric(kQ, 4, 1, 0x10000, 2, EFI_IFR_DISPLAY_INT_DEC, true); },
       Cat({{0x07, 0x80 | 26}, kQBytes, {0x02, 1, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0}})},
      {"NUMERIC, 64-bit", [](auto& b) { b.Numeric(kQ, 8, 0, 0xFF, 0); },
       Cat({{0x07, 38}, kQBytes, {0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}})},
      {"STRING", [](auto& b) { b.String(kQ, 1, 20, EFI_IFR_STRING_MULTI_LINE); },
       Cat({{0x1C, 16}, kQBytes, {0x01, 0x14, 0x01}})},
      {"PASSWORD", [](auto& b) { b.Password(kQ, 6, 20); }, Cat({{0x08, 17}, kQBytes, {0x06, 0x00, 0x14, 0x00}})},
      {"ORDERED_LIST", [](auto& b) { b.OrderedList(kQ, 4, EFI_IFR_UNIQUE_SET); },
       Cat({{0x23, 0x80 | 15}, kQBytes, {0x04, 0x01}})},
      {"DATE", [](auto& b) { b.Date(kQ, QF_STORAGE_TIME); }, Cat({{0x1A, 14}, kQBytes, {0x10}})},
      {"TIME", [](auto& b) { b.Time(kQ, QF_TIME_SECOND_SUPPRESS); }, Cat({{0x1B, 14}, kQBytes, {0x04}})},
      {"ACTION", [](auto& b) { b.Action(kQ, 0x30); }, Cat({{0x0C, 15}, kQBytes, {0x30, 0x00}})},
      {"REF", [](auto& b) { b.Ref(kQ, 2); }, Cat({{0x0F, 15}, kQBytes, {0x02, 0x00}})},
      {"REF2", [](auto& b) { b.Ref2(kQ, 2, 0x105); }, Cat({{0x0F, 17}, kQBytes, {0x02, 0x00, 0x05, 0x01}})},
      {"REF3", [](auto& b) { b.Ref3(kQ, 2, 0x105, kG); },
       Cat({{0x0F, 33}, kQBytes, {0x02, 0x00, 0x05, 0x01}, kGBytes})},
      {"REF4", [](auto& b) { b.Ref4(kQ, 2, 0x105, kG, 9); },
       Cat({{0x0F, 35}, kQBytes, {0x02, 0x00, 0x05, 0x01}, kGBytes, {0x09, 0x00}})},
      {"REF5", [](auto& b) { b.Ref5(kQ); }, Cat({{0x0F, 13}, kQBytes})},
      {"ONE_OF_OPTION, 8-bit default",
       [](auto& b) { b.Option(0x20, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1); },
       {0x09, 0x07, 0x20, 0x00, 0x10, 0x00, 0x01}},
      {"ONE_OF_OPTION, 32-bit",
       [](auto& b) { b.Option(0x20, 0, EFI_IFR_TYPE_NUM_SIZE_32, 0x11223344); },
       {0x09, 0x0A, 0x20, 0x00, 0x00, 0x02, 0x44, 0x33, 0x22, 0x11}},
      {"ONE_OF_OPTION, string",
       [](auto& b) { b.Option(0x20, 0, EFI_IFR_TYPE_STRING, 0x33); },
       {0x09, 0x08, 0x20, 0x00, 0x00, 0x07, 0x33, 0x00}},
      {"DEFAULT, 16-bit",
       [](auto& b) { b.Default(0, EFI_IFR_TYPE_NUM_SIZE_16, 5); },
       {0x5B, 0x07, 0x00, 0x00, 0x01, 0x05, 0x00}},
      {"DEFAULT, date",
       [](auto& b) { b.Default(1, EFI_IFR_TYPE_DATE, 0x0E0B07E3); },  // 2019-11-14
       {0x5B, 0x09, 0x01, 0x00, 0x06, 0xE3, 0x07, 0x0B, 0x0E}},
      {"DEFAULT, buffer",
       [](auto& b) {
         // Buffer bytes go in unchanged right after the type byte, with no count of their own; a
         // reader finds their number from the opcode length, here 8 - 5 = 3.
         b.DefaultBuffer(0, EFI_IFR_TYPE_BUFFER, {1, 2, 3});
       },
       {0x5B, 0x08, 0x00, 0x00, 0x0B, 0x01, 0x02, 0x03}},
      {"DEFAULT with an expression",
       [](auto& b) { b.DefaultExpression(0).Value().Uint8(3).End().End(); },
       {0x5B, 0x85, 0x00, 0x00, 0x08, 0x5A, 0x82, 0x42, 0x03, 0x03, 0x29, 0x02, 0x29, 0x02}},
      {"REFRESH", [](auto& b) { b.Refresh(10); }, {0x1D, 0x03, 0x0A}},
      {"REFRESH_ID", [](auto& b) { b.RefreshId(kG); }, Cat({{0x62, 18}, kGBytes})},
      {"MODAL_TAG", [](auto& b) { b.ModalTag(); }, {0x61, 0x02}},
      {"SUPPRESS_IF EQ_ID_VAL ... END",
       [](auto& b) { b.SuppressIf().EqIdVal(0x100, 5).Text(1).End(); },
       {0x0A, 0x82, 0x12, 0x06, 0x00, 0x01, 0x05, 0x00, 0x03, 0x08, 0x01, 0, 0, 0, 0, 0, 0x29, 0x02}},
      {"GRAY_OUT_IF", [](auto& b) { b.GrayOutIf().True().End(); }, {0x19, 0x82, 0x46, 0x02, 0x29, 0x02}},
      {"DISABLE_IF", [](auto& b) { b.DisableIf().False().End(); }, {0x1E, 0x82, 0x47, 0x02, 0x29, 0x02}},
      {"NO_SUBMIT_IF", [](auto& b) { b.NoSubmitIf(0x50).End(); }, {0x10, 0x84, 0x50, 0x00, 0x29, 0x02}},
      {"INCONSISTENT_IF", [](auto& b) { b.InconsistentIf(0x50).End(); }, {0x11, 0x84, 0x50, 0x00, 0x29, 0x02}},
      {"WARNING_IF", [](auto& b) { b.WarningIf(0x51, 5).End(); }, {0x63, 0x85, 0x51, 0x00, 0x05, 0x29, 0x02}},
      {"RULE and RULE_REF",
       [](auto& b) { b.Rule(1).Expr(EFI_IFR_ONE_OP).End().RuleRef(1); },
       {0x18, 0x83, 0x01, 0x53, 0x02, 0x29, 0x02, 0x3F, 0x03, 0x01}},
      {"EQ_ID_ID", [](auto& b) { b.EqIdId(0x100, 0x101); }, {0x13, 0x06, 0x00, 0x01, 0x01, 0x01}},
      {"EQ_ID_VAL_LIST",
       [](auto& b) { b.EqIdValList(0x100, {1, 2}); },
       {0x14, 0x0A, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00}},
      {"QUESTION_REF1", [](auto& b) { b.QuestionRef1(0x100); }, {0x40, 0x04, 0x00, 0x01}},
      {"QUESTION_REF3 forms", [](auto& b) { b.QuestionRef3().QuestionRef3(7); }, {0x51, 0x02, 0x51, 0x04, 0x07, 0x00}},
      {"STRING_REF1", [](auto& b) { b.StringRef1(0x44); }, {0x4E, 0x04, 0x44, 0x00}},
      {"constants",
       [](auto& b) { b.Uint8(1).Uint16(0x0203).Uint32(0x04050607).Uint64(0x08090A0B0C0D0E0FULL); },
       {0x42, 0x03, 0x01, 0x43, 0x04, 0x03, 0x02, 0x44, 0x06, 0x07, 0x06, 0x05,
        0x04, 0x45, 0x0A, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08}},
      {"operators",
       [](auto& b) { b.And().Or().Not().Equal().Expr(EFI_IFR_CONDITIONAL_OP); },
       {0x15, 0x02, 0x16, 0x02, 0x17, 0x02, 0x2F, 0x02, 0x50, 0x02}},
      {"TO_STRING, FIND, SPAN",
       [](auto& b) { b.ToString(2).Find(1).Span(1); },
       {0x49, 0x03, 0x02, 0x4C, 0x03, 0x01, 0x59, 0x03, 0x01}},
      {"GET and SET",
       [](auto& b) { b.Get(1, 4, EFI_IFR_TYPE_NUM_SIZE_32).Set(2, 0x33, EFI_IFR_TYPE_STRING); },
       {0x2B, 0x07, 0x01, 0x00, 0x04, 0x00, 0x02, 0x2C, 0x07, 0x02, 0x00, 0x33, 0x00, 0x07}},
      {"SECURITY and MATCH2", [](auto& b) { b.Security(kG).Match2(kG); },
       Cat({{0x60, 18}, kGBytes, {0x64, 18}, kGBytes})},
      {"GUID with data", [](auto& b) { b.Guid(kG, {0xAA, 0xBB}); }, Cat({{0x5F, 20}, kGBytes, {0xAA, 0xBB}})},
      {"label", [](auto& b) { b.Label(0x1000); }, Cat({{0x5F, 21}, kTiano, {0x00, 0x00, 0x10}})},
      {"class", [](auto& b) { b.Class(2); }, Cat({{0x5F, 21}, kTiano, {0x03, 0x02, 0x00}})},
      {"subclass", [](auto& b) { b.SubClass(3); }, Cat({{0x5F, 21}, kTiano, {0x04, 0x03, 0x00}})},
  };
  // A mismatch is reported without ending the loop, so one run shows all the rows that are wrong.
  for (auto& c : cases) {
    // A new builder per row keeps the bytes and open scopes of one row out of the next; FORM_SET,
    // FORM and ONE_OF, for instance, leave their scopes open.
    ifr::Builder b;
    c.build(b);
    // Bytes() is read even while scopes are open, and the expected bytes of such rows have no END.
    // The builder must therefore not close scopes by itself here.
    EXPECT_EQ(b.Bytes(), c.expected) << c.what;
  }
}

// Where the table checks opcodes singly, this test checks how they nest and how Package() wraps
// them, using the emulator's own package check as a second reader.
TEST(IfrBuilder, AFormSetIsAWellFormedFormsPackage) {
  ifr::Builder b;
  // Four calls open scopes (FormSet, Form, OneOf and SuppressIf) and four End() calls close them,
  // innermost first. CheckBox opens none, so the End() after it closes SuppressIf. The condition
  // is in postfix order: push the value of question 0x100, push 1, compare. The checkbox is hidden
  // while the one-of above it holds 1. Both questions use store 1, at offsets 4 and 1 of its 16
  // bytes.
  b.FormSet(kG, 1, 2)
      .DefaultStore(3, EFI_HII_DEFAULT_CLASS_STANDARD)
      .VarStoreEfi(1, kG, 7, "Setup", 16)
      .Form(1, 4)
      .OneOf(kQ, 1)
      .Option(5, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0)
      .Option(6, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1)
      .End()
      .SuppressIf()
      .QuestionRef1(0x100)
      .Uint8(1)
      .Equal()
      .CheckBox({7, 8, 0x101, 1, 1, 0})
      .End()
      .End()
      .End();
  // Zero means every opened scope was closed; one End() too few would leave the form set without
  // its end.
  EXPECT_EQ(b.Depth(), 0);
  Bytes pkg = b.Package();
  uint32_t header;
  // The first four bytes pack the length into the low 24 bits and the package type into the top 8.
  // Copying them out avoids reading a 32-bit value through a byte pointer that may not be aligned.
  std::memcpy(&header, pkg.data(), 4);
  // The length covers the four header bytes as well as the opcodes, which is why it equals the
  // size of the whole package.
  EXPECT_EQ(header & 0xFFFFFF, pkg.size());
  EXPECT_EQ(header >> 24, uint32_t(EFI_HII_PACKAGE_FORMS));
  EXPECT_EQ(Bytes(pkg.begin() + 4, pkg.end()), b.Bytes());
  // The check answers with a text describing the problem, so comparing with an empty string also
  // prints the reason on failure.
  EXPECT_EQ(emu::hii::CheckPackage(pkg.data(), pkg.size()), "");
  // The title and help of the form set, where readers look for them.
  EXPECT_EQ(pkg[22], 1);
  // The title sits after the package header, opcode header and GUID, 4 + 2 + 16 = 22, and the help
  // two bytes later. Both ids are below 256, so their low bytes are enough to tell them apart.
  EXPECT_EQ(pkg[24], 2);
}

}  // namespace
