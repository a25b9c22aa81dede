// The three exports: their lines (golden files), the fields that need quotes, UTF-8, and where a
// file may be written: only under the export directory, never through a link, replaced only when
// complete, and a failure reported as 1022 with one console line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BRServiceFixture.h"

namespace {

namespace fs = std::filesystem;

class BRExportTest : public BRServiceFixture {
 protected:
  std::string Exports() const { return root_ + "/exports"; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // Compares the exported file with golden/<name>; UPDATE_GOLDEN=1 rewrites the golden file.
  void ExpectGolden(const std::string& file, const std::string& name) {
    const std::string golden = std::string(GOLDEN_DIR) + "/" + name;
    const std::string actual = Read(Exports() + "/" + file);
    if (std::getenv("UPDATE_GOLDEN")) Write(golden, actual);
    EXPECT_EQ(actual, Read(golden)) << name;
  }
  Outcome Export(const char16_t* operation, const RKString& path, const RKString& separator) {
    return Run(operation, Args(operation, {{u"File Path", Text(path)}, {u"Separator", Text(separator)}}));
  }

  BOWarehouseSKUItemI* AddSKU(BOWarehouseI* warehouse, const char16_t* code) {
    BOSKUItemI* item = BOSKUItemI::Add(trn_);
    item->SetCode(trn_, RKString(code));
    BOWarehouseSKUItemI* warehouseItem = AddItem(warehouse, code);
    warehouseItem->SetSKUItemP(trn_, item);
    return warehouseItem;
  }
  BOCustomerI* AddCustomer(const RKString& code) {
    auto* customer = static_cast<BOCustomerI*>(DBLObj::Add(trn_, qs_MetaInfo_.BOCustomerP));
    customer->SetCode(trn_, code);
    return customer;
  }
  void AddLine(BOCustomerI* customer, BOWarehouseItemI* item, const char16_t* code) {
    BOCustomerOrderLineI* line = BOCustomerOrderLineI::Add(trn_);
    line->SetCode(trn_, RKString(code));
    line->SetWarehouseItemP(trn_, item);
    line->SetShipToCustomerP(trn_, customer);
  }
  BOSupplierI* AddSupplier(const char16_t* code) {
    BOSupplierI* supplier = BOSupplierI::Add(trn_);
    supplier->SetCode(trn_, RKString(code));
    return supplier;
  }
  template <class X>
  X* AddProcess(const char16_t* code) {
    X* process = X::Add(trn_);
    process->SetCode(trn_, RKString(code));
    return process;
  }
  void Link(DBLObj* owner, MTIndexI* index, DBLObj* target) {
    ASSERT_TRUE(DBIndex::InsertRemove(trn_, owner, index, target, true));
  }

  // Two customers, three lines, two items: the first customer's two lines are of one item.
  void CustomerFixture(const RKString& firstCode) {
    BOWarehouseI* w1 = AddWarehouse(AddSite(u"S1"), u"W1");
    BOWarehouseSKUItemI* a = AddSKU(w1, u"ITEM-0000001");
    BOWarehouseSKUItemI* b = AddSKU(w1, u"ITEM-0000002");
    BOCustomerI* c1 = AddCustomer(firstCode);
    BOCustomerI* c2 = AddCustomer(u"C2");
    AddLine(c1, a, u"L1");
    AddLine(c1, a, u"L2");
    AddLine(c2, b, u"L3");
    AddCustomer(u"C3");  // no line: no output
  }
};

TEST_F(BRExportTest, CustomerItemsListEachItemOncePerCustomer) {
  CustomerFixture(u"C1");
  EXPECT_EQ(Export(u"QELT: Export Customer Items", u"customers.txt", u";").result, RKErrorID::SUCCESS);
  ExpectGolden("customers.txt", "customers.txt");
  EXPECT_TRUE(console_.empty());
}

struct QuotingCase {
  const char* golden;
  const char16_t* code;
  const char16_t* separator;
};
class BRExportQuotingTest : public BRExportTest, public ::testing::WithParamInterface<QuotingCase> {};

TEST_P(BRExportQuotingTest, FieldsAreQuotedOnlyWhenTheyHoldTheSeparatorAQuoteOrALineBreak) {
  CustomerFixture(GetParam().code);
  EXPECT_EQ(Export(u"QELT: Export Customer Items", u"out.txt", GetParam().separator).result, RKErrorID::SUCCESS);
  ExpectGolden("out.txt", GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Fields, BRExportQuotingTest,
                         ::testing::Values(QuotingCase{"customers_no_separator.txt", u"C1", u""},
                                           QuotingCase{"customers_code_with_separator.txt", u"C;1", u";"},
                                           QuotingCase{"customers_code_with_quote.txt", u"C\"1", u";"},
                                           QuotingCase{"customers_code_with_line_break.txt", u"C\n1", u";"},
                                           QuotingCase{"customers_non_ascii.txt", u"Zürich-Ω-客户", u"|"}),
                         [](const ::testing::TestParamInfo<QuotingCase>& info) {
                           const std::string file = info.param.golden;
                           return file.substr(0, file.find('.'));
                         });

TEST_F(BRExportTest, ASeparatorHoldingAQuoteOrALineBreakIsRefused) {
  CustomerFixture(u"C1");
  for (const char16_t* separator : {u"\"", u"\n", u";\r"}) {
    console_.clear();
    EXPECT_EQ(Export(u"QELT: Export Customer Items", u"out.txt", separator).result, 1022);
    EXPECT_FALSE(fs::exists(Exports() + "/out.txt"));
    EXPECT_EQ(console_.size(), 1u);
  }
}

// Supplier V1 ships from two purchasing processes that reach ITEM-A directly and through a planning
// group; V2 is only the buy-from supplier of the first and lists nothing.
TEST_F(BRExportTest, SupplierItemsListAnItemReachedTwiceOnceUnderTheShipFromSupplier) {
  BOWarehouseI* w1 = AddWarehouse(AddSite(u"S1"), u"W1");
  BOWarehouseSKUItemI* a = AddSKU(w1, u"ITEM-A");
  BOSupplierI* v1 = AddSupplier(u"V1");
  BOSupplierI* v2 = AddSupplier(u"V2");
  auto* direct = AddProcess<BOPurchasingProcessI>(u"BUY-1");
  direct->SetSupplierShipFromP(trn_, v1);
  direct->SetSupplierBuyFromP(trn_, v2);
  Link(direct, qsBOSourcingProcess_MetaInfo_.warehouseItemPV, a);
  auto* viaGroup = AddProcess<BOPurchasingProcessI>(u"BUY-2");
  viaGroup->SetSupplierShipFromP(trn_, v1);
  BOPlanningWarehouseItemGroupI* group = BOPlanningWarehouseItemGroupI::Add(trn_);
  group->SetCode(trn_, RKString(u"G"));
  Link(group, qsBOWarehouseItemGroup_MetaInfo_.warehouseItemPV, a);
  Link(viaGroup, qsBOSourcingProcess_MetaInfo_.planningWarehouseItemGroupPV, group);
  EXPECT_EQ(Export(u"QELT: Export Supplier Items", u"suppliers.txt", u";").result, RKErrorID::SUCCESS);
  ExpectGolden("suppliers.txt", "suppliers.txt");
}

// One line per warehouse item and available process, in the shapes M, P (ship-from over buy-from)
// and D; a warehouse without site writes nothing for its items.
TEST_F(BRExportTest, ProcessLinesTakeTheShapeOfTheirKind) {
  BOSiteI* s1 = AddSite(u"S1");
  BOWarehouseI* w1 = AddWarehouse(s1, u"W1");
  BOWarehouseI* w2 = AddWarehouse(AddSite(u"S2"), u"W2");
  BOWarehouseI* noSite = BOWarehouseI::Add(trn_);
  noSite->SetCode(trn_, RKString(u"W3"));
  BOWarehouseSKUItemI* a = AddSKU(w1, u"ITEM-A");
  BOWarehouseSKUItemI* c = AddSKU(noSite, u"ITEM-C");
  AddSKU(w2, u"ITEM-A");  // what MOVE ships from W2
  BOSupplierI* ship = AddSupplier(u"V-SHIP");
  BOSupplierI* buy = AddSupplier(u"V-BUY");
  auto* make = AddProcess<BOManufacturingProcessI>(u"MAKE");
  make->SetSiteP(trn_, s1);
  auto* both = AddProcess<BOPurchasingProcessI>(u"BUY-BOTH");
  both->SetSupplierShipFromP(trn_, ship);
  both->SetSupplierBuyFromP(trn_, buy);
  auto* buyOnly = AddProcess<BOPurchasingProcessI>(u"BUY-ONLY");
  buyOnly->SetSupplierBuyFromP(trn_, buy);
  auto* move = AddProcess<BODistributionProcessI>(u"MOVE");
  move->SetWarehouseSupplyingP(trn_, w2);
  move->SetWarehouseReceivingP(trn_, w1);
  for (DBLObj* process : std::initializer_list<DBLObj*>{make, both, buyOnly, move})
    Link(a, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, process);
  Link(c, qsBOWarehouseItem_MetaInfo_.sourcingProcessPV, buyOnly);
  ASSERT_FALSE(Entries(trn_, c, static_cast<MTIndex*>(qsBOWarehouseItem_MetaInfo_.availableSourcingProcessPV)).empty());
  EXPECT_EQ(Export(u"QELT: Export Processes", u"processes.txt", u";").result, RKErrorID::SUCCESS);
  ExpectGolden("processes.txt", "processes.txt");
}

// Where a file may be written. An older file at the target stays as it was after a refusal.
TEST_F(BRExportTest, OnlyARegularFileUnderTheExportDirectoryIsWrittenAndNeverThroughALink) {
  struct Case {
    const char* what;
    RKString path;
    bool written;
  };
  const Case cases[] = {
      {"plain", u"plain.txt", true},
      {"subfolder", u"sub/out.txt", true},
      {"an existing file is replaced", u"older.txt", true},
      {"absolute", u"/tmp/velmora-absolute.txt", false},
      {"parent", u"../escaped.txt", false},
      {"parent inside", u"sub/../../escaped.txt", false},
      {"empty", u"", false},
      {"symlinked file", u"link.txt", false},
      {"symlinked folder", u"linked/out.txt", false},
      {"a folder", u"sub", false},
      {"a FIFO", u"fifo", false},
      {"missing folder", u"none/out.txt", false},
      {"unwritable folder", u"locked/out.txt", false},
  };
  CustomerFixture(u"C1");
  const std::string exports = Exports();
  fs::create_directories(exports + "/sub");
  fs::create_directories(exports + "/locked");
  fs::create_directories(root_ + "/outside");
  Write(root_ + "/victim.txt", "victim\n");
  Write(exports + "/older.txt", "older\n");
  fs::create_symlink(root_ + "/victim.txt", exports + "/link.txt");
  fs::create_symlink(root_ + "/outside", exports + "/linked");
  ASSERT_EQ(mkfifo((exports + "/fifo").c_str(), 0600), 0);
  chmod((exports + "/locked").c_str(), 0500);
  const bool root = geteuid() == 0;  // permissions do not stop the superuser
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RKString given = c.path;
    if (root && std::string(c.what) == "unwritable folder") {
      // A folder that not even the superuser can create files in: the process's own /proc entry.
      LSServerConfig config = LSServerConfig::Get();
      config.exportDirectory = "/proc/self";
      LSServerConfig::Install(config);
      given = u"out.txt";
    }
    console_.clear();
    const Outcome outcome = Export(u"QELT: Export Customer Items", given, u";");
    const std::string path = given.AsUTF8();
    if (c.written) {
      EXPECT_EQ(outcome.result, RKErrorID::SUCCESS);
      EXPECT_EQ(Read(exports + "/" + path), "C1;ITEM-0000001\nC2;ITEM-0000002\n");
      struct stat info {};
      ASSERT_EQ(stat((exports + "/" + path).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u);
      EXPECT_TRUE(console_.empty());
    } else {
      EXPECT_EQ(outcome.result, 1022);
      ASSERT_EQ(console_.size(), 1u);
      EXPECT_NE(console_[0].find(path), std::string::npos) << console_[0];
    }
  }
  // Nothing outside the export directory changed, and no temporary file is left anywhere.
  EXPECT_EQ(Read(root_ + "/victim.txt"), "victim\n");
  EXPECT_FALSE(fs::exists(root_ + "/outside/out.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/velmora-absolute.txt"));
  EXPECT_TRUE(fs::is_symlink(exports + "/link.txt"));
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(exports))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(BRExportTest, AFailedWriteLeavesAnOlderFileUnchanged) {
  CustomerFixture(u"C1");
  fs::create_directories(Exports() + "/old.txt");  // a folder where the file should go
  Write(Exports() + "/kept.txt", "kept\n");
  EXPECT_EQ(Export(u"QELT: Export Customer Items", u"old.txt", u";").result, 1022);
  EXPECT_TRUE(fs::is_directory(Exports() + "/old.txt"));
  EXPECT_EQ(Export(u"QELT: Export Customer Items", u"kept.txt", u"\"").result, 1022);
  EXPECT_EQ(Read(Exports() + "/kept.txt"), "kept\n");
}

// A NUL ends the name the file system sees: "..<NUL>" would pass for a plain folder name and lead
// out of the export directory, "a.txt<NUL>.bak" would write another file than the one named.
TEST_F(BRExportTest, APathHoldingANulIsRefused) {
  CustomerFixture(u"C1");
  fs::create_directories(Exports());
  const std::u16string cases[] = {std::u16string(u"..\0/escaped.txt", 15), std::u16string(u"a.txt\0.bak", 10)};
  for (const std::u16string& path : cases) {
    console_.clear();
    EXPECT_EQ(Export(u"QELT: Export Customer Items", RKString(path), u";").result, 1022);
    EXPECT_EQ(console_.size(), 1u);
  }
  EXPECT_FALSE(fs::exists(root_ + "/escaped.txt"));
  EXPECT_TRUE(fs::is_empty(Exports()));
}

// A name as long as the file system allows is written: the temporary name beside it does not grow
// with it.
TEST_F(BRExportTest, ANameOfTheLongestLengthAllowedIsWritten) {
  CustomerFixture(u"C1");
  const std::string name(255, 'n');
  EXPECT_EQ(Export(u"QELT: Export Customer Items", RKString::FromUTF8(name), u";").result, RKErrorID::SUCCESS);
  EXPECT_EQ(Read(Exports() + "/" + name), "C1;ITEM-0000001\nC2;ITEM-0000002\n");
  EXPECT_TRUE(console_.empty());
}

// The refusal stays one console line whatever the path holds: control characters are shown as
// \xHH.
TEST_F(BRExportTest, TheRefusalIsOneLineWhateverThePathHolds) {
  CustomerFixture(u"C1");
  const struct {
    std::u16string path;
    const char* shown;
  } cases[] = {{u"a\nb/x.txt", "export a\\x0Ab/x.txt not written: "},
               {std::u16string(u"..\0\r/x.txt", 10), "export ..\\x00\\x0D/x.txt not written: "}};
  for (const auto& c : cases) {
    console_.clear();
    EXPECT_EQ(Export(u"QELT: Export Customer Items", RKString(c.path), u";").result, 1022);
    ASSERT_EQ(console_.size(), 1u);
    const std::string& line = console_[0];
    EXPECT_EQ(line.rfind(c.shown, 0), 0u) << line;
    EXPECT_EQ(line.find_first_of(std::string("\r\0", 2)), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  }
}

}  // namespace
