// Internal Forms Representation (IFR): the opcodes of a FORMS package,
// their byte-packed layouts and the value types they carry.
//
// Every opcode begins with EFI_IFR_OP_HEADER: the opcode byte, then a byte
// whose low 7 bits are the opcode's whole length and whose top bit opens a
// scope that a later END closes.
#pragma once

#include "uefi/protocols/hii_database.h"
#include "uefi/types.h"

// Opcodes.
#define EFI_IFR_FORM_OP 0x01
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_IMAGE_OP 0x04
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
#define EFI_IFR_SUPPRESS_IF_OP 0x0A
#define EFI_IFR_LOCKED_OP 0x0B
#define EFI_IFR_ACTION_OP 0x0C
#define EFI_IFR_RESET_BUTTON_OP 0x0D
#define EFI_IFR_FORM_SET_OP 0x0E
// REF, REF2, REF3 and REF4 share this opcode. Length tells them apart: 15, 17, 33 or 35 bytes.
#define EFI_IFR_REF_OP 0x0F
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_ID_OP 0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP 0x14
// Expressions are in postfix order: operands come first and are pushed on a stack, then an
// operator such as this one pops them and pushes its result.
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_RULE_OP 0x18
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_DATE_OP 0x1A
#define EFI_IFR_TIME_OP 0x1B
#define EFI_IFR_STRING_OP 0x1C
#define EFI_IFR_REFRESH_OP 0x1D
#define EFI_IFR_DISABLE_IF_OP 0x1E
#define EFI_IFR_ANIMATION_OP 0x1F
#define EFI_IFR_TO_LOWER_OP 0x20
#define EFI_IFR_TO_UPPER_OP 0x21
#define EFI_IFR_MAP_OP 0x22
#define EFI_IFR_ORDERED_LIST_OP 0x23
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
#define EFI_IFR_VARSTORE_DEVICE_OP 0x27
#define EFI_IFR_VERSION_OP 0x28
// Has no data, so it is stored as the bytes 29 02. It closes the innermost open scope, and a
// parser must therefore track the nesting depth to know what has ended.
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_MATCH_OP 0x2A
#define EFI_IFR_GET_OP 0x2B
#define EFI_IFR_SET_OP 0x2C
#define EFI_IFR_READ_OP 0x2D
#define EFI_IFR_WRITE_OP 0x2E
#define EFI_IFR_EQUAL_OP 0x2F
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_GREATER_EQUAL_OP 0x32
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_LESS_EQUAL_OP 0x34
#define EFI_IFR_BITWISE_AND_OP 0x35
#define EFI_IFR_BITWISE_OR_OP 0x36
#define EFI_IFR_BITWISE_NOT_OP 0x37
#define EFI_IFR_SHIFT_LEFT_OP 0x38
#define EFI_IFR_SHIFT_RIGHT_OP 0x39
#define EFI_IFR_ADD_OP 0x3A
#define EFI_IFR_SUBTRACT_OP 0x3B
#define EFI_IFR_MULTIPLY_OP 0x3C
#define EFI_IFR_DIVIDE_OP 0x3D
#define EFI_IFR_MODULO_OP 0x3E
#define EFI_IFR_RULE_REF_OP 0x3F
// REF1 carries the question id in the opcode, while REF2 takes it from the expression stack.
#define EFI_IFR_QUESTION_REF1_OP 0x40
#define EFI_IFR_QUESTION_REF2_OP 0x41
#define EFI_IFR_UINT8_OP 0x42
// The four integer constants carry their value right after the header, which gives lengths of 3,
// 4, 6 and 10 bytes.
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_TO_UINT_OP 0x48
#define EFI_IFR_TO_STRING_OP 0x49
#define EFI_IFR_TO_BOOLEAN_OP 0x4A
#define EFI_IFR_MID_OP 0x4B
#define EFI_IFR_FIND_OP 0x4C
#define EFI_IFR_TOKEN_OP 0x4D
#define EFI_IFR_STRING_REF1_OP 0x4E
#define EFI_IFR_STRING_REF2_OP 0x4F
#define EFI_IFR_CONDITIONAL_OP 0x50
#define EFI_IFR_QUESTION_REF3_OP 0x51
// ZERO, ONE and ONES push a constant without carrying data, so they take just the 2 header bytes.
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONE_OP 0x53
#define EFI_IFR_ONES_OP 0x54
#define EFI_IFR_UNDEFINED_OP 0x55
#define EFI_IFR_LENGTH_OP 0x56
#define EFI_IFR_DUP_OP 0x57
#define EFI_IFR_THIS_OP 0x58
#define EFI_IFR_SPAN_OP 0x59
#define EFI_IFR_VALUE_OP 0x5A
#define EFI_IFR_DEFAULT_OP 0x5B
#define EFI_IFR_DEFAULTSTORE_OP 0x5C
#define EFI_IFR_FORM_MAP_OP 0x5D
#define EFI_IFR_CATENATE_OP 0x5E
// The extension point for vendor data. A parser that does not know the GUID can still step over
// the opcode by its Length.
#define EFI_IFR_GUID_OP 0x5F
#define EFI_IFR_SECURITY_OP 0x60
#define EFI_IFR_MODAL_TAG_OP 0x61
#define EFI_IFR_REFRESH_ID_OP 0x62
#define EFI_IFR_WARNING_IF_OP 0x63
#define EFI_IFR_MATCH2_OP 0x64

// Question flags.
#define EFI_IFR_FLAG_READ_ONLY 0x01
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_REST_STYLE 0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY 0x80

// ONE_OF and NUMERIC flags: value size and display form.
#define EFI_IFR_NUMERIC_SIZE 0x03
// The size code n stands for 1 << n bytes, so code 2 means 4 bytes.
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
// A two-bit field, to be masked and then compared: signed decimal is 0 and cannot be found by
// testing a bit. Flags 0x21 means a 2-byte value shown as unsigned hexadecimal.
#define EFI_IFR_DISPLAY 0x30
#define EFI_IFR_DISPLAY_INT_DEC 0x00
#define EFI_IFR_DISPLAY_UINT_DEC 0x10
#define EFI_IFR_DISPLAY_UINT_HEX 0x20

// The following groups reuse the same low bits. Each value has a meaning only in the Flags byte of
// its own opcode, which is separate from the Flags in the question header.
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02
#define EFI_IFR_STRING_MULTI_LINE 0x01
#define EFI_IFR_UNIQUE_SET 0x01
#define EFI_IFR_NO_EMPTY_SET 0x02
#define EFI_IFR_FLAGS_HORIZONTAL 0x01  // SUBTITLE

// The suppress bits are independent, while the bits under QF_DATE_STORAGE form one value. Flags
// 0x14 hides the day and selects QF_STORAGE_TIME.
#define QF_DATE_YEAR_SUPPRESS 0x01
#define QF_DATE_MONTH_SUPPRESS 0x02
#define QF_DATE_DAY_SUPPRESS 0x04
#define QF_DATE_STORAGE 0x30
#define QF_TIME_HOUR_SUPPRESS 0x01
#define QF_TIME_MINUTE_SUPPRESS 0x02
#define QF_TIME_SECOND_SUPPRESS 0x04
#define QF_TIME_STORAGE 0x30
#define QF_STORAGE_NORMAL 0x00
#define QF_STORAGE_TIME 0x10
#define QF_STORAGE_WAKEUP 0x20

// Two separate bits: an option with 0x30 is the default for both the standard and the
// manufacturing store.
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20

// Value types (ONE_OF_OPTION, DEFAULT).
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
// Type codes 0 to 3 equal the EFI_IFR_NUMERIC_SIZE codes, so 1 << type gives the width in bytes
// for these four types but not for the later ones.
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07
// Carries no literal value; the value comes from an expression nested in the opcode's scope.
#define EFI_IFR_TYPE_OTHER 0x08
#define EFI_IFR_TYPE_UNDEFINED 0x09
#define EFI_IFR_TYPE_ACTION 0x0A
#define EFI_IFR_TYPE_BUFFER 0x0B
#define EFI_IFR_TYPE_REF 0x0C

// Default stores.
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001
#define EFI_HII_DEFAULT_CLASS_SAFE 0x0002
// Each of the three BEGIN values opens a range, and the top two bits name it: 0x4005 & 0xC000 =
// 0x4000, a platform default.
#define EFI_HII_DEFAULT_CLASS_PLATFORM_BEGIN 0x4000
#define EFI_HII_DEFAULT_CLASS_HARDWARE_BEGIN 0x8000
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_BEGIN 0xC000

// TO_STRING and FIND formats, SPAN flags.
#define EFI_IFR_STRING_UNSIGNED_DEC 0
#define EFI_IFR_STRING_SIGNED_DEC 1
#define EFI_IFR_STRING_LOWERCASE_HEX 2
#define EFI_IFR_STRING_UPPERCASE_HEX 3
// Shares the value 0 with EFI_IFR_STRING_UNSIGNED_DEC. The type of the operand decides the
// reading: number formats for integers, text formats for buffers.
#define EFI_IFR_STRING_ASCII 0
#define EFI_IFR_STRING_UNICODE 8
#define EFI_IFR_FF_CASE_SENSITIVE 0x00
#define EFI_IFR_FF_CASE_INSENSITIVE 0x01
#define EFI_IFR_FLAGS_FIRST_MATCHING 0x00
#define EFI_IFR_FLAGS_FIRST_NON_MATCHING 0x01

// GET and SET varstore types.
#define EFI_IFR_VARSTORE_TYPE_BUFFER 0x00
#define EFI_IFR_VARSTORE_TYPE_NAME_VALUE 0x01
#define EFI_IFR_VARSTORE_TYPE_EFI 0x02
#define EFI_IFR_VARSTORE_TYPE_BUFFER_BITS 0x03

// Form-set class GUIDs.
inline constexpr EFI_GUID kEfiHiiPlatformSetupFormsetGuid = {
    0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
inline constexpr EFI_GUID kEfiHiiDriverHealthFormsetGuid = {
    0xF22FC20C, 0x8CF4, 0x45EB, {0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3}};
inline constexpr EFI_GUID kEfiHiiUserCredentialFormsetGuid = {
    0x337F4407, 0x5AEE, 0x4B83, {0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD}};
inline constexpr EFI_GUID kEfiHiiStandardFormGuid = {
    0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}};
// GUID opcodes of this vendor space carry an extended opcode at byte 18:
// 0 label (UINT16 number), 3 class (UINT16), 4 subclass (UINT16).
inline constexpr EFI_GUID kEfiIfrTianoGuid = {
    0x0F0B1735, 0x87A0, 0x4193, {0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE}};
// The extended opcode sits directly behind EFI_IFR_GUID, whose size is 18. A label thus takes 18 +
// 1 + 2 = 21 bytes.
#define EFI_IFR_EXTEND_OP_LABEL 0x00
#define EFI_IFR_EXTEND_OP_BANNER 0x01
#define EFI_IFR_EXTEND_OP_TIMEOUT 0x02
#define EFI_IFR_EXTEND_OP_CLASS 0x03
#define EFI_IFR_EXTEND_OP_SUBCLASS 0x04

#pragma pack(push, 1)

// Length counts these 2 bytes too and is at most 127. The bytes 0E A7 are a FORM_SET with Length
// 0x27 = 39 and Scope 1. A walk through the opcodes advances by Length, so a value below 2 has to
// be refused: zero would keep it in place forever.
struct EFI_IFR_OP_HEADER {
  UINT8 OpCode;
  UINT8 Length : 7;
  UINT8 Scope : 1;
};
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2, "IFR opcode header");

struct EFI_HII_TIME {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
};
struct EFI_HII_DATE {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
};
// Packing keeps this at 2 + 2 + 16 + 2 = 22 bytes; the alignment of the GUID would otherwise round
// it up to 24.
struct EFI_HII_REF {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_HII_REF) == 22, "HII ref");

// The size is that of the largest member, ref. An opcode stores just the bytes its type needs, so
// copying the whole union out of a package can read into the next opcode or beyond the buffer.
union EFI_IFR_TYPE_VALUE {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
  UINT8 buffer[1];  // runs past the union for BUFFER values
};
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22, "IFR type value");

struct EFI_IFR_STATEMENT_HEADER {
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
};

// This common head places the opcode's own data at byte 2 + 11 = 13. Fields of more than one byte
// there are unaligned, which is why these structures must stay packed.
struct EFI_IFR_QUESTION_HEADER {
  EFI_IFR_STATEMENT_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;
  // The question itself does not tell which member applies. A reader looks up the store declared
  // with VarStoreId and goes by its kind.
  union {
    EFI_STRING_ID VarName;  // name/value stores
    UINT16 VarOffset;       // buffer stores
  } VarStoreInfo;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11, "question header");

// The class GUIDs lengthen the opcode by 16 bytes each: one gives 39 bytes, and three, the most
// that two bits can count, give 71.
struct EFI_IFR_FORM_SET {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  UINT8 Flags;  // low 2 bits: the number of class GUIDs that follow
  // EFI_GUID ClassGuid[];
};
static_assert(sizeof(EFI_IFR_FORM_SET) == 23, "FORM_SET");

struct EFI_IFR_FORM {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
};
static_assert(sizeof(EFI_IFR_FORM) == 6, "FORM");

struct EFI_IFR_FORM_MAP_METHOD {
  EFI_STRING_ID MethodTitle;
  EFI_GUID MethodIdentifier;
};
// There is no count of methods; it follows from the length as (Length - 4) / 18. A Length of 40
// means two methods.
struct EFI_IFR_FORM_MAP {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  // EFI_IFR_FORM_MAP_METHOD Methods[];
};

// The name starts at byte 22 and its terminator counts in Length, so a five-letter name makes an
// opcode of 28 bytes.
struct EFI_IFR_VARSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  UINT8 Name[1];  // zero-terminated ASCII
};
static_assert(offsetof(EFI_IFR_VARSTORE, Name) == 22, "VARSTORE");

// VarStoreId comes before Guid here, the reverse of EFI_IFR_VARSTORE, so the two cannot be read
// through one structure.
struct EFI_IFR_VARSTORE_EFI {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  UINT32 Attributes;
  UINT16 Size;
  UINT8 Name[1];  // zero-terminated ASCII
};
static_assert(offsetof(EFI_IFR_VARSTORE_EFI, Name) == 26, "VARSTORE_EFI");

// Has neither size nor name: its questions identify their values by the string id in VarName
// rather than by an offset.
struct EFI_IFR_VARSTORE_NAME_VALUE {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
};
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20, "VARSTORE_NAME_VALUE");

struct EFI_IFR_VARSTORE_DEVICE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
};

// A statement without a question header, so it has no question id and no storage.
struct EFI_IFR_SUBTITLE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7, "SUBTITLE");

struct EFI_IFR_TEXT {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_STRING_ID TextTwo;
};
static_assert(sizeof(EFI_IFR_TEXT) == 8, "TEXT");

struct EFI_IFR_CHECKBOX {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14, "CHECKBOX");

// ONE_OF and NUMERIC: the question, flags, then minimum, maximum and step
// of the size that the flags give.
struct EFI_IFR_NUMERIC {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // With w = 1 << (Flags & EFI_IFR_NUMERIC_SIZE), the three values that follow take 3 * w bytes.
  // The whole opcode is then 17, 20, 26 or 38 bytes long.
  UINT8 Flags;
  // data: { MinValue, MaxValue, Step } as UINT8, UINT16, UINT32 or UINT64
};
// The layouts are identical, so OpCode is what separates the two. The choices of a ONE_OF are
// ONE_OF_OPTION opcodes nested in its scope.
typedef EFI_IFR_NUMERIC EFI_IFR_ONE_OF;
static_assert(sizeof(EFI_IFR_NUMERIC) == 14, "NUMERIC head");

struct EFI_IFR_PASSWORD {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT16 MinSize;
  UINT16 MaxSize;
};
static_assert(sizeof(EFI_IFR_PASSWORD) == 17, "PASSWORD");

// The limits are single bytes here, unlike the UINT16 limits of EFI_IFR_PASSWORD, so a string
// question can ask for at most 255 characters.
struct EFI_IFR_STRING {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_STRING) == 16, "STRING");

// MaxContainers is the number of elements the stored array has room for, not its size in bytes.
struct EFI_IFR_ORDERED_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 MaxContainers;
  UINT8 Flags;
};
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15, "ORDERED_LIST");

struct EFI_IFR_DATE {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
};
// OpCode decides whether the QF_DATE or the QF_TIME meaning applies to Flags.
typedef EFI_IFR_DATE EFI_IFR_TIME;
static_assert(sizeof(EFI_IFR_DATE) == 14, "DATE");

// sizeof gives 28 because it counts the full union. A real option is usually shorter, 7 bytes with
// a UINT8 value and 8 with a UINT16, so a length check must use 6 plus the width of Type.
struct EFI_IFR_ONE_OF_OPTION {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;  // only the bytes of Type are present
};
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 6, "ONE_OF_OPTION");

struct EFI_IFR_REF {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
};
static_assert(sizeof(EFI_IFR_REF) == 15, "REF");
// Each longer form repeats the fields of the shorter one in the same order, so a reader may take
// the common part first and test Length before touching the rest.
struct EFI_IFR_REF2 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
};
static_assert(sizeof(EFI_IFR_REF2) == 17, "REF2");
struct EFI_IFR_REF3 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
};
static_assert(sizeof(EFI_IFR_REF3) == 33, "REF3");
// The device path is a string id, so the path is stored as text in the string package.
struct EFI_IFR_REF4 {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  EFI_STRING_ID DevicePath;
};
static_assert(sizeof(EFI_IFR_REF4) == 35, "REF4");

struct EFI_IFR_ACTION {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_STRING_ID QuestionConfig;
};
static_assert(sizeof(EFI_IFR_ACTION) == 15, "ACTION");

// Built on the statement header, not the question header: it names a default store to apply and
// holds no value of its own.
struct EFI_IFR_RESET_BUTTON {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8, "RESET_BUTTON");

// The condition is not in the structure. It is the expression that follows inside the opcode's
// scope, and Error is the message for when it is true.
struct EFI_IFR_INCONSISTENT_IF {  // also NO_SUBMIT_IF
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Error;
};
struct EFI_IFR_WARNING_IF {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Warning;
  UINT8 TimeOut;
};

// Value begins at the odd offset 5 and has the width of Type: a BOOLEAN default takes 6 bytes in
// total, a UINT64 one 13.
struct EFI_IFR_DEFAULT {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;  // only the bytes of Type are present
};
static_assert(offsetof(EFI_IFR_DEFAULT, Value) == 5, "DEFAULT");

// DefaultId is the link to the DEFAULT opcodes, which repeat it to say which store their value
// belongs to.
struct EFI_IFR_DEFAULTSTORE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  EFI_DEFAULT_ID DefaultId;
};
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6, "DEFAULTSTORE");

struct EFI_IFR_GUID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // optional data
};
static_assert(sizeof(EFI_IFR_GUID) == 18, "GUID");

struct EFI_IFR_REFRESH {
  EFI_IFR_OP_HEADER Header;
  UINT8 RefreshInterval;
};
struct EFI_IFR_REFRESH_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID RefreshEventGroupId;
};
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18, "REFRESH_ID");

// Compares with a 16-bit constant held in the opcode, so no operands are taken from the expression
// stack.
struct EFI_IFR_EQ_ID_VAL {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 Value;
};
struct EFI_IFR_EQ_ID_ID {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
};
// Takes 6 + 2 * ListLength bytes, 12 for three values. As Length has 7 bits, at most 60 values
// fit; ListLength should be checked against Length before the list is read.
struct EFI_IFR_EQ_ID_VAL_LIST {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  UINT16 ListLength;
  // UINT16 ValueList[ListLength];
};
struct EFI_IFR_RULE {
  EFI_IFR_OP_HEADER Header;
  UINT8 RuleId;
};
struct EFI_IFR_QUESTION_REF1 {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
};
// VarStoreInfo is the same 16 bits as the union in EFI_IFR_QUESTION_HEADER, written as a plain
// number: a string id or an offset, depending on the store.
struct EFI_IFR_GET {  // also SET
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 VarStoreInfo;
  UINT8 VarStoreType;
};
static_assert(sizeof(EFI_IFR_GET) == 7, "GET");

#pragma pack(pop)

// The value of a question as the Config Access Callback receives it.
typedef UINTN EFI_BROWSER_ACTION;
// CHANGING comes before the browser accepts a new value, so the callback can still refuse it;
// CHANGED comes after.
#define EFI_BROWSER_ACTION_CHANGING 0
#define EFI_BROWSER_ACTION_CHANGED 1
#define EFI_BROWSER_ACTION_RETRIEVE 2
#define EFI_BROWSER_ACTION_FORM_OPEN 3
#define EFI_BROWSER_ACTION_FORM_CLOSE 4
#define EFI_BROWSER_ACTION_SUBMITTED 5
// The first three default actions are 0x1000 plus the default class: 0x1002 asks for class 0x0002,
// safe. The platform, hardware and firmware actions do not follow this sum.
#define EFI_BROWSER_ACTION_DEFAULT_STANDARD 0x1000
#define EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING 0x1001
#define EFI_BROWSER_ACTION_DEFAULT_SAFE 0x1002
#define EFI_BROWSER_ACTION_DEFAULT_PLATFORM 0x2000
#define EFI_BROWSER_ACTION_DEFAULT_HARDWARE 0x3000
#define EFI_BROWSER_ACTION_DEFAULT_FIRMWARE 0x4000

// Travels the other way from EFI_BROWSER_ACTION: the callback sets it to tell the browser what to
// do next.
typedef UINTN EFI_BROWSER_ACTION_REQUEST;
#define EFI_BROWSER_ACTION_REQUEST_NONE 0
#define EFI_BROWSER_ACTION_REQUEST_RESET 1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT 2
#define EFI_BROWSER_ACTION_REQUEST_EXIT 3
#define EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT 4
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT 5
#define EFI_BROWSER_ACTION_REQUEST_FORM_APPLY 6
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD 7
#define EFI_BROWSER_ACTION_REQUEST_RECONNECT 8
#define EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY 9
