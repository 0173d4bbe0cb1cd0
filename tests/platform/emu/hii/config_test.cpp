// Configuration routing: block and configuration strings, routing to the
// drivers that own the form sets, defaults as ALTCFG, and malformed
// strings refused with nothing written.
#include <cstring>

#include "base/guid.h"
#include "hii_fixture.h"
#include "host/ifr/ifr_builder.h"
#include "platform/emu/hii/config_string.h"
#include "platform/emu/hii/sample_driver.h"

namespace fwtest {
namespace {

using emu::hii::cfg::Header;
namespace sample = emu::hii::sample;

// Tests the configuration routing protocol: converting between byte blocks and configuration
// strings, and passing requests and settings to two drivers. SetUp starts the sample driver as an
// image and assembles the Fan driver by hand; a routed string reaches one of them through the
// device path in its header, which the header helpers build from those drivers' paths. Extract and
// Route call the protocol on a copy of the string and turn the returned Progress pointer into an
// offset. Writes are then checked in the NVRAM variables, and refused strings by call counters and
// a before and after snapshot.
std::vector<uint8_t> EndPath() { return {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0}; }

// A second driver: a buffer varstore "Fan" of 4 bytes behind a PCI path.
const EFI_GUID kFanGuid = TestGuid(0x0F);
// Each node starts with type, subtype and a two-byte little-endian length that includes this
// 4-byte header: 6 bytes for the PCI node, then 4 for the end node.
std::vector<uint8_t> FanPath() {
  return {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0x1F, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
}

// Holds both drivers for the length of a test. fanPath is a member because its buffer is installed
// as the device path interface and must stay at its address while the handle is in use.
class ConfigTest : public HiiTest {
 public:
  void SetUp() override {
    HiiTest::SetUp();
    // The sample driver, started as the dispatcher starts drivers.
    emu::ImageDefinition def = emu::hii::SampleDriverDefinition();
    // The definition is registered first because the load below finds it by name.
    m->images().Register(def);
    EFI_HANDLE image = nullptr;
    ASSERT_EQ(m->images().LoadDefinition(*m->images().FindDefinition(def.name), m->images().CoreHandle(), nullptr, {},
                                         {}, &image),
              EFI_SUCCESS);
    ASSERT_EQ(m->images().Start(image, nullptr, nullptr), EFI_SUCCESS);
    // Looked up after Start, and checked because the tests below depend on both the state and its
    // HII handle.
    sampleState = m->Get<emu::hii::SampleDriverState>();
    ASSERT_TRUE(sampleState && sampleState->hiiHandle);
    samplePath = sampleState->devicePath;

    // The fan driver, set up by hand.
    fanPath = FanPath();
    // fanHandle is still null, so this install creates it; the config access and the package list
    // are attached to the same handle afterwards.
    ASSERT_EQ(m.bs()->InstallProtocolInterface(&fanHandle, fw::GuidPtr(kEfiDevicePathProtocolGuid),
                                               EFI_NATIVE_INTERFACE, fanPath.data()),
              EFI_SUCCESS);
    fan = std::make_unique<emu::hii::NvramConfigAccess>(*m);
    // These four bytes are the values reported while no Fan variable has been written.
    fan->Add(emu::hii::NvramConfigAccess::BufferStore{u"Fan", kFanGuid, 7, 4, {0x10, 0x20, 0x30, 0x40}});
    ASSERT_EQ(fan->Install(fanHandle), EFI_SUCCESS);
    ifr::Builder b;
    // The varstore repeats the GUID, name and size of the BufferStore above. Its one question
    // covers byte 0 with default 0x33, unlike the current 0x10, so tests can tell a default from a
    // stored value.
    b.FormSet(TestGuid(0x0E), 1, 1)
        .VarStore(1, kFanGuid, "Fan", 4)
        .Form(1, 1)
        .Numeric({1, 1, 1, 1, 0, 0}, 1, 0, 255, 1, EFI_IFR_DISPLAY_UINT_DEC, true)
        .Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_8, 0x33)
        .End()
        .End()
        .End();
    fanHii = Add(emu::hii::MakePackageList(TestGuid(0x0D), {b.Package(), Strings("en-US", {u"Fan"})}), fanHandle);
  }
  void TearDown() override {
    // fan was built on the machine, so it is released before the base fixture tears down.
    fan.reset();
    HiiTest::TearDown();
  }

  std::u16string SampleHeader() { return Header(sample::kVarGuid, sample::kVarName, samplePath); }
  // This store has an empty name: its values are addressed by their own names after the header.
  std::u16string NameValueHeader() { return Header(sample::kNameValueGuid, u"", samplePath); }
  std::u16string FanHeader() { return Header(kFanGuid, u"Fan", fanPath); }

  // The protocol takes a writable string and points progress into it, so the offset is computed
  // against the local copy before that goes away. An offset of ~0 means progress stayed null.
  // results is overwritten on failure too.
  EFI_STATUS Extract(const std::u16string& request, std::u16string* results, size_t* progress = nullptr) {
    std::u16string r = request;
    CHAR16* prog = nullptr;
    CHAR16* out = nullptr;
    EFI_STATUS s = routing->ExtractConfig(routing, r.data(), &prog, &out);
    if (progress) *progress = prog ? size_t(prog - r.data()) : ~size_t(0);
    *results = Take(out);
    return s;
  }
  // Works like Extract: the offset is relative to the copy, and ~0 stands for a null progress.
  EFI_STATUS Route(const std::u16string& config, size_t* progress = nullptr) {
    std::u16string c = config;
    CHAR16* prog = nullptr;
    EFI_STATUS s = routing->RouteConfig(routing, c.data(), &prog);
    if (progress) *progress = prog ? size_t(prog - c.data()) : ~size_t(0);
    return s;
  }
  // A missing variable yields an empty vector, the same as a variable without data.
  std::vector<uint8_t> Var(const std::u16string& name, const EFI_GUID& guid) {
    const emu::Variable* v = m->nvram().Find(name, guid);
    return v ? v->data : std::vector<uint8_t>{};
  }
  // Compares by name and data, in the order the store lists them; attributes and GUIDs are not
  // part of it.
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> Snapshot() {
    std::vector<std::pair<std::u16string, std::vector<uint8_t>>> out;
    for (auto& v : m->nvram().All()) out.push_back({v.name, v.data});
    return out;
  }

  emu::hii::SampleDriverState* sampleState = nullptr;
  std::vector<uint8_t> samplePath, fanPath;
  EFI_HANDLE fanHandle = nullptr;
  std::unique_ptr<emu::hii::NvramConfigAccess> fan;
  EFI_HII_HANDLE fanHii = nullptr;
};

TEST_F(ConfigTest, BlockToConfigThenConfigToBlockRoundTrips) {
  const uint8_t block[12] = {0x01, 0x02, 0x03, 0x04, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17};
  std::u16string hdr = Header(TestGuid(1), u"Blk", EndPath());
  struct Case {
    std::u16string request;
    // A value is written as one number with the highest byte first, so bytes 01 02 03 04 give
    // 04030201.
    std::u16string values;  // the VALUE digits expected, in order, '|' between
  };
  // Offsets and widths are hexadecimal: 0b is byte 11, which holds 0x17, and c is all 12 bytes.
  // The third case asks for overlapping ranges out of order, and the answer keeps the order of the
  // request.
  for (const Case& c : std::vector<Case>{
           {hdr + u"&OFFSET=0&WIDTH=4", u"04030201"},
           {hdr + u"&OFFSET=4&WIDTH=1&OFFSET=0b&WIDTH=1", u"a0|17"},
           {hdr + u"&OFFSET=3&WIDTH=5&OFFSET=0&WIDTH=c", u"d3c2b1a004|1706f5e4d3c2b1a004030201"},
           {u"OFFSET=2&WIDTH=2", u"0403"},  // no header: accepted by both
       }) {
    std::u16string req = c.request;
    CHAR16* config = nullptr;
    CHAR16* progress = nullptr;
    ASSERT_EQ(routing->BlockToConfig(routing, req.data(), block, sizeof block, &config, &progress), EFI_SUCCESS)
        << Narrow(req);
    // On success progress stands on the terminating null.
    EXPECT_EQ(progress, req.data() + req.size());
    std::u16string resp = Take(config);
    std::u16string got;
    for (size_t at = resp.find(u"VALUE="); at != std::u16string::npos; at = resp.find(u"VALUE=", at + 1)) {
      size_t end = resp.find(u'&', at);
      if (!got.empty()) got += u"|";
      // The 6 skips "VALUE=". The last value has no '&' after it, so it runs to the end of the
      // string.
      got += resp.substr(at + 6, end == std::u16string::npos ? std::u16string::npos : end - at - 6);
    }
    EXPECT_EQ(got, c.values) << Narrow(resp);
    // And back: the same bytes land at the same places.
    uint8_t back[12];
    // 0xEE does not occur in block, so a byte that was never written cannot pass for a right one.
    std::memset(back, 0xEE, sizeof back);
    UINTN size = sizeof back;
    ASSERT_EQ(routing->ConfigToBlock(routing, resp.data(), back, &size, &progress), EFI_SUCCESS) << Narrow(resp);
    // The response is parsed again to learn which ranges to compare; bytes outside them have no
    // expected value.
    std::vector<emu::hii::cfg::Section> sections;
    size_t err;
    ASSERT_TRUE(emu::hii::cfg::Parse(resp, emu::hii::cfg::kHeaderOptional, &sections, &err));
    std::vector<emu::hii::cfg::Block> blocks;
    ASSERT_TRUE(emu::hii::cfg::Blocks(sections[0], true, &blocks, &err));
    uint64_t last = 0;
    for (auto& b : blocks) {
      EXPECT_EQ(std::memcmp(back + b.offset, block + b.offset, b.width), 0);
      // On success size is the index of the last byte written and not a count: a block at offset 0
      // of width 4 gives 3.
      last = std::max(last, b.offset + b.width - 1);
    }
    EXPECT_EQ(size, last);  // the largest index written
  }
}

TEST_F(ConfigTest, StringsInTheEnginesOwnFormsDecodeAsItExpects) {
  // GUID 00112233-4455-6677-8899-AABBCCDDEEFF, name "Ab", the end node as path.
  EFI_GUID g = {0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  // The first three GUID fields appear as stored in memory, so 0x00112233 becomes 33221100. A name
  // character becomes four digits with the high byte first, 'A' being 0041, and the path is dumped
  // byte by byte.
  EXPECT_EQ(Header(g, u"Ab", EndPath()), u"GUID=33221100554477668899aabbccddeeff&NAME=00410062&PATH=7fff0400");
  // The GUID digits are upper case here, while Header writes lower case; parsing must take both.
  std::u16string resp =
      u"GUID=33221100554477668899AABBCCDDEEFF&NAME=00410062&PATH=7fff0400&OFFSET=0&WIDTH=4&VALUE=0a0b0c0d";
  uint8_t out[4] = {};
  UINTN size = sizeof out;
  CHAR16* progress;
  ASSERT_EQ(routing->ConfigToBlock(routing, resp.data(), out, &size, &progress), EFI_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
  // Too small a block: the size needed, nothing written.
  uint8_t tiny[2] = {0x55, 0x55};
  size = sizeof tiny;
  EXPECT_EQ(routing->ConfigToBlock(routing, resp.data(), tiny, &size, &progress), EFI_DEVICE_ERROR);
  // On this failure size is the number of bytes needed, 4, whereas a success reports the last
  // index.
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(tiny[0], 0x55);
  // Even with a null block the needed size is reported, next to a different status.
  size = 0;
  EXPECT_EQ(routing->ConfigToBlock(routing, resp.data(), nullptr, &size, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(size, 4u);
  uint8_t two[2] = {0x34, 0x12};
  std::u16string req = Header(g, u"Ab", EndPath()) + u"&OFFSET=0&WIDTH=2";
  CHAR16* config = nullptr;
  ASSERT_EQ(routing->BlockToConfig(routing, req.data(), two, 2, &config, &progress), EFI_SUCCESS);
  EXPECT_EQ(Take(config), req + u"&VALUE=1234");
  // The request needs bytes 0 and 1, but the block is said to hold one.
  EXPECT_EQ(routing->BlockToConfig(routing, req.data(), two, 1, &config, &progress), EFI_DEVICE_ERROR);
  // The stand-in header the engine writes in front of the form browser's
  // results is no device path, and need not be for block conversion.
  std::u16string standIn = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=2";
  ASSERT_EQ(routing->BlockToConfig(routing, standIn.data(), two, 2, &config, &progress), EFI_SUCCESS);
  EXPECT_EQ(Take(config), standIn + u"&VALUE=1234");
}

TEST_F(ConfigTest, VariablesOfTheSampleDriverAreReadAndWrittenThroughRouting) {
  // Current values (the driver's defaults: nothing is in NVRAM yet), then
  // the form set's defaults, one ALTCFG section per default store.
  std::u16string results;
  // A header without any elements asks for the whole store.
  ASSERT_EQ(Extract(SampleHeader(), &results), EFI_SUCCESS);
  std::u16string hdr = SampleHeader();
  // Read from its right end, the 8-byte value holds 01 at offset 0, 01 at offset 1, 0005 at offset
  // 2 and 01020304 at offset 4. The standard defaults repeat these four fields; the manufacturing
  // section lists just the two it changes.
  EXPECT_EQ(results, hdr + u"&OFFSET=0&WIDTH=8&VALUE=0102030400050101" + u"&" + hdr +
                         u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=01&OFFSET=1&WIDTH=1&VALUE=01"
                         u"&OFFSET=2&WIDTH=2&VALUE=0005&OFFSET=4&WIDTH=4&VALUE=01020304" +
                         u"&" + hdr + u"&ALTCFG=0001&OFFSET=1&WIDTH=1&VALUE=02&OFFSET=2&WIDTH=2&VALUE=000a");
  // GetAltConfig picks the manufacturing defaults.
  UINT16 mfg = EFI_HII_DEFAULT_CLASS_MANUFACTURING;
  CHAR16* alt = nullptr;
  auto* path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(samplePath.data());
  ASSERT_EQ(routing->GetAltConfig(routing, results.data(), &sample::kVarGuid, const_cast<CHAR16*>(sample::kVarName),
                                  path, &mfg, &alt),
            EFI_SUCCESS);
  EXPECT_EQ(Take(alt), u"OFFSET=1&WIDTH=1&VALUE=02&OFFSET=2&WIDTH=2&VALUE=000a");
  // With no header parts and no default id given, the first section, the current configuration, is
  // chosen.
  ASSERT_EQ(routing->GetAltConfig(routing, results.data(), nullptr, nullptr, nullptr, nullptr, &alt), EFI_SUCCESS);
  EXPECT_EQ(Take(alt), u"OFFSET=0&WIDTH=8&VALUE=0102030400050101");
  // The results hold sections 0000 and 0001 only, so another default class finds nothing.
  UINT16 safe = EFI_HII_DEFAULT_CLASS_SAFE;
  EXPECT_EQ(routing->GetAltConfig(routing, results.data(), nullptr, nullptr, nullptr, &safe, &alt), EFI_NOT_FOUND);

  // Part of the block, then a write of two fields.
  ASSERT_EQ(Extract(hdr + u"&OFFSET=2&WIDTH=2", &results), EFI_SUCCESS);
  // Cutting at the next "&GUID=" drops the ALTCFG sections that follow the current values.
  EXPECT_EQ(results.substr(0, results.find(u"&GUID=")), hdr + u"&OFFSET=2&WIDTH=2&VALUE=0005");
  ASSERT_EQ(Route(hdr + u"&OFFSET=1&WIDTH=1&VALUE=02&OFFSET=2&WIDTH=2&VALUE=0258"), EFI_SUCCESS);
  // No variable existed before this write, so the untouched bytes come from the driver's defaults.
  // 0258 is stored low byte first, as 58 02.
  EXPECT_EQ(Var(sample::kVarName, sample::kVarGuid), (std::vector<uint8_t>{1, 2, 0x58, 0x02, 4, 3, 2, 1}));
  const emu::Variable* v = m->nvram().Find(sample::kVarName, sample::kVarGuid);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->attributes, sample::kVarAttributes);

  // The name/value store: each name a value of its own width.
  ASSERT_EQ(Extract(NameValueHeader() + u"&Volume&Brightness", &results), EFI_SUCCESS);
  // Values come back in the order requested, whereas the defaults section below lists Brightness
  // first.
  EXPECT_EQ(results.substr(0, results.find(u"&GUID=")), NameValueHeader() + u"&Volume=012c&Brightness=32");
  EXPECT_NE(results.find(u"&ALTCFG=0000&Brightness=32&Volume=012c"), std::u16string::npos) << Narrow(results);
  ASSERT_EQ(Route(NameValueHeader() + u"&Brightness=4B&Volume=0384"), EFI_SUCCESS);
  EXPECT_EQ(Var(u"Brightness", sample::kNameValueGuid), std::vector<uint8_t>{0x4B});
  EXPECT_EQ(Var(u"Volume", sample::kNameValueGuid), (std::vector<uint8_t>{0x84, 0x03}));
  ASSERT_EQ(Extract(NameValueHeader() + u"&Brightness", &results), EFI_SUCCESS);
  // Written as 4B and read back as 4b: input may use either case, output is lower case.
  EXPECT_EQ(results.substr(0, results.find(u"&GUID=")), NameValueHeader() + u"&Brightness=4b");
  // A text value: four digits per character; written as the engine writes
  // name/value pairs, with a closing '&'.
  ASSERT_EQ(Extract(NameValueHeader() + u"&Owner", &results), EFI_SUCCESS);
  EXPECT_EQ(results, NameValueHeader() + u"&Owner=004e006f0062006f00640079&" + NameValueHeader() +
                         u"&ALTCFG=0000&Owner=004e006f0062006f00640079");
  ASSERT_EQ(Route(NameValueHeader() + u"&Owner=00410042&"), EFI_SUCCESS);
  // The store is 16 bytes, eight characters of two bytes. Two characters were written, so the rest
  // must be zero and no part of the former text may remain.
  std::vector<uint8_t> owner(16, 0);
  owner[0] = 'A';
  owner[2] = 'B';
  EXPECT_EQ(Var(u"Owner", sample::kNameValueGuid), owner);
  // Nine characters, 36 digits, do not fit into the eight the store has room for.
  EXPECT_EQ(Route(NameValueHeader() + u"&Owner=004100420043004400450046004700480049"), EFI_INVALID_PARAMETER);
}

TEST_F(ConfigTest, OneStringReachesTwoDrivers) {
  std::u16string results;
  size_t progress;
  // The Fan section has no elements and so asks for its whole store, while the sample section asks
  // for one byte.
  ASSERT_EQ(Extract(FanHeader() + u"&" + SampleHeader() + u"&OFFSET=0&WIDTH=1", &results, &progress), EFI_SUCCESS);
  // Position 0 shows that the answers follow the order of the request; bytes 10 20 30 40 read as
  // 40302010.
  EXPECT_EQ(results.find(FanHeader() + u"&OFFSET=0&WIDTH=4&VALUE=40302010"), 0u) << Narrow(results);
  EXPECT_NE(results.find(FanHeader() + u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=33"), std::u16string::npos);
  EXPECT_NE(results.find(SampleHeader() + u"&OFFSET=0&WIDTH=1&VALUE=01"), std::u16string::npos);
  EXPECT_EQ(fan->extractCalls, 1);
  // A driver is called once for its section, although its answer also carries defaults.
  EXPECT_EQ(sampleState->access->extractCalls, 1);

  ASSERT_EQ(Route(FanHeader() + u"&OFFSET=3&WIDTH=1&VALUE=7f&" + SampleHeader() + u"&OFFSET=0&WIDTH=1&VALUE=00"),
            EFI_SUCCESS);
  // Only byte 3 was in the string; the other three keep their initial values.
  EXPECT_EQ(Var(u"Fan", kFanGuid), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x7F}));
  EXPECT_EQ(Var(sample::kVarName, sample::kVarGuid)[0], 0);

  // ExportConfig gathers every store of every driver.
  CHAR16* all = nullptr;
  ASSERT_EQ(routing->ExportConfig(routing, &all), EFI_SUCCESS);
  std::u16string text = Take(all);
  for (const std::u16string& h : {FanHeader(), SampleHeader(), NameValueHeader()})
    EXPECT_NE(text.find(h), std::u16string::npos) << Narrow(h);

  // A path no driver owns.
  std::u16string lost = Header(kFanGuid, u"Fan", EndPath());
  EXPECT_EQ(Extract(lost, &results, &progress), EFI_NOT_FOUND);
  EXPECT_EQ(progress, 0u);
}

TEST_F(ConfigTest, MalformedStringsAreRefusedAndNothingIsWritten) {
  std::u16string hdr = SampleHeader();
  std::u16string good = hdr + u"&OFFSET=0&WIDTH=1&VALUE=00";
  auto at = [](const std::u16string& s, const std::u16string& mark) { return s.find(mark); };
  struct Case {
    const char* what;
    std::u16string text;
    std::u16string mark;  // Progress is expected at its first occurrence ("" = 0)
  };
  std::u16string badGuid = u"GUID=1234&NAME=&PATH=7fff0400&OFFSET=0&WIDTH=1&VALUE=00";
  std::u16string oddName = Header(sample::kVarGuid, u"", samplePath);
  // Three digits are put into an empty name, which needs groups of four per character.
  oddName.insert(oddName.find(u"&PATH"), u"abc");
  std::u16string oddPath = hdr;
  // The 6 steps over "&PATH=", so the extra digit goes in front of the first byte.
  oddPath.insert(oddPath.find(u"&PATH") + 6, u"0");  // odd digit count
  // The first node claims 9 bytes, but the whole path has just 8, so it runs past the end.
  std::u16string notAPath = Header(sample::kVarGuid, sample::kVarName,
                                   {1, 2, 9, 0, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  // Progress is expected at the '&' before the element that fails, or at the start of the section
  // when the header or the section as a whole is at fault. A good first section does not save a
  // string whose second one is broken.
  std::vector<Case> cases = {
      {"empty", u"", u""},
      {"GUID too short", badGuid, u""},
      {"no NAME", u"GUID=" + hdr.substr(5, 32) + u"&PATH=7fff0400", u""},
      {"NAME not in groups of four", oddName + u"&OFFSET=0&WIDTH=1&VALUE=00", u"&NAME"},
      {"PATH not whole bytes", oddPath + u"&OFFSET=0&WIDTH=1&VALUE=00", u"&PATH"},
      {"PATH not a device path", notAPath + u"&OFFSET=0&WIDTH=1&VALUE=00", u"&PATH"},
      {"OFFSET not hex", hdr + u"&OFFSET=zz&WIDTH=1&VALUE=00", u"&OFFSET"},
      {"WIDTH before OFFSET", hdr + u"&WIDTH=1&OFFSET=0&VALUE=00", u"&WIDTH"},
      {"no VALUE", hdr + u"&OFFSET=0&WIDTH=1", u"&WIDTH"},
      {"VALUE wider than WIDTH", hdr + u"&OFFSET=0&WIDTH=1&VALUE=1234", u"&VALUE"},
      {"empty VALUE", hdr + u"&OFFSET=0&WIDTH=1&VALUE=", u"&VALUE"},
      {"zero WIDTH", hdr + u"&OFFSET=0&WIDTH=0&VALUE=00", u"&WIDTH"},
      {"an empty element", hdr + u"&&OFFSET=0&WIDTH=1&VALUE=00", u"&&"},
      {"ALTCFG is not a configuration", hdr + u"&ALTCFG=0000&OFFSET=0&WIDTH=1&VALUE=00", u"GUID"},
      {"good section, then a broken one", good + u"&GUID=zz", u"&GUID=zz"},
      {"name/value without hex value", NameValueHeader() + u"&Brightness=high", u"&Brightness"},
  };
  // Both baselines are taken before the loop, so a single write or driver call by one of the cases
  // is noticed afterwards.
  auto before = Snapshot();
  int routed = sampleState->access->routeCalls;
  for (auto& c : cases) {
    size_t progress;
    EXPECT_EQ(Route(c.text, &progress), EFI_INVALID_PARAMETER) << c.what;
    size_t want = c.mark.empty() ? 0 : at(c.text, c.mark);
    EXPECT_EQ(progress, want) << c.what;
    // The same text is no better a request or a block configuration.
    std::u16string results;
    // (Only routed strings need a device path.)
    if (c.text.find(u"VALUE") == std::u16string::npos || c.text.find(u"ALTCFG") != std::u16string::npos ||
        c.text == notAPath + u"&OFFSET=0&WIDTH=1&VALUE=00")
      continue;
    uint8_t block[8] = {};
    UINTN size = sizeof block;
    std::u16string t = c.text;
    CHAR16* prog;
    // The checks are shared in effect: what routing refuses as malformed must also be refused when
    // it is converted straight into a block.
    EXPECT_EQ(routing->ConfigToBlock(routing, t.data(), block, &size, &prog), EFI_INVALID_PARAMETER) << c.what;
  }
  // Since even the case with a good first section reached no driver, the whole string has to be
  // checked before the first call.
  EXPECT_EQ(sampleState->access->routeCalls, routed);  // no driver was called
  // Well formed, but refused by the driver: the value lies past the end of
  // the variable, or names a value the store does not have.
  EXPECT_EQ(Route(hdr + u"&OFFSET=7&WIDTH=2&VALUE=0000"), EFI_INVALID_PARAMETER);
  // Brightness is a valid value listed first, yet it must not be stored when Contrast turns out to
  // be unknown.
  EXPECT_EQ(Route(NameValueHeader() + u"&Brightness=01&Contrast=05"), EFI_NOT_FOUND);
  EXPECT_EQ(Snapshot(), before);

  // Requests: the same checks, and the driver is not asked.
  int extracted = sampleState->access->extractCalls;
  std::u16string results;
  size_t progress;
  EXPECT_EQ(Extract(hdr + u"&OFFSET=0", &results, &progress), EFI_INVALID_PARAMETER);
  // An OFFSET without its WIDTH is reported at the '&' before OFFSET, which is where the header
  // ends.
  EXPECT_EQ(progress, hdr.size());
  // A request names places only; a VALUE in it makes it invalid.
  EXPECT_EQ(Extract(hdr + u"&OFFSET=0&WIDTH=1&VALUE=00", &results, &progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(sampleState->access->extractCalls, extracted);
  // Null arguments.
  CHAR16* prog;
  CHAR16* out;
  EXPECT_EQ(routing->ExtractConfig(routing, nullptr, &prog, &out), EFI_INVALID_PARAMETER);
  EXPECT_EQ(routing->RouteConfig(routing, nullptr, &prog), EFI_INVALID_PARAMETER);
  std::u16string req = hdr + u"&OFFSET=0&WIDTH=1";
  EXPECT_EQ(routing->BlockToConfig(routing, req.data(), nullptr, 1, &out, &prog), EFI_INVALID_PARAMETER);
  // The one-byte source is valid for this request, so the null result pointer alone causes the
  // refusal.
  EXPECT_EQ(routing->BlockToConfig(routing, req.data(), reinterpret_cast<const UINT8*>("x"), 1, nullptr, &prog),
            EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace fwtest
