#pragma once
// The fixture of the service tests: the loaded schema, a new database, a transaction in a session
// of the built-in administrator, an export directory in a temporary folder, and the console's lines
// caught.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../classes/qsSchemaFixture.h"
#include "frame/qsDatabaseTraps.h"
#include "lodestore/Config.h"
#include "lodestore/Services.h"
#include "services/BRService.h"
#include "tarvandcore/RKConsole.h"

class BRServiceFixture : public qsSchemaFixture {
 protected:
  void SetUp() override {
    qsSchemaFixture::SetUp();
    ASSERT_TRUE(plugin_->GetLoadErrors().empty());
    char folder[] = "/tmp/velmora-services-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    LSServerConfig config;
    config.exportDirectory = root_ + "/exports";
    LSServerConfig::Install(config);
    RKConsoleStream::SetSinkForTest([this](std::string_view line) { console_.emplace_back(line); });
    session_ = db_->CreateSession(nameAdmin, LSServerConfig::Get().adminInitialPassword);
    ASSERT_NE(session_, nullptr);
    trn_->Rollback(true);
    trn_ = DBTransaction::Begin(db_.get(), session_, RKString(u"services"), nullptr, 0, nullptr);
    ASSERT_NE(trn_, nullptr);
  }
  void TearDown() override {
    RKConsoleStream::SetSinkForTest({});
    LSServerConfig::Install(LSServerConfig());
    if (session_) {
      session_->Disconnect();
      session_->Release();
    }
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
    qsSchemaFixture::TearDown();
  }

  struct Outcome {
    RKErrorID result;
    DBValueGeneric ret;
  };
  // Runs the operation `name` in `trn` (the fixture's transaction by default) as a client does.
  Outcome Run(const char16_t* name, const DBOperArgVals& args, DBTransaction* trn = nullptr) {
    MTOperI* oper = meta_->FindOper(RKString(name));
    EXPECT_NE(oper, nullptr) << RKString(name).AsUTF8();
    DBService* service = DBOper::CreateService(oper, trn ? trn : trn_);
    EXPECT_NE(service, nullptr);
    if (!service) return {RKErrorID(-1), DBValueGeneric()};
    Outcome outcome{service->Start(args, DBServiceI::SM_DEFAULT), service->GetReturnValue()};
    DBOper::Delete(service);
    return outcome;
  }
  // Argument values by the arguments' names, as a client gives them.
  DBOperArgVals Args(const char16_t* operation, std::vector<std::pair<const char16_t*, DBValueGeneric>> values) {
    DBOperArgVals args;
    const MTOperI* oper = meta_->FindOper(RKString(operation));
    for (auto& [name, value] : values) {
      const std::vector<MTOperArgI*>& declared = oper->GetArgs();
      for (std::size_t i = 0; i < declared.size(); ++i)
        if (declared[i]->GetName() == RKString(name)) args.AddArgVal(static_cast<int>(i), value);
    }
    return args;
  }
  static DBValueGeneric Text(const RKString& text) {
    DBValueGeneric value(db_MetaInfoP->DBStringP);
    value.Set(DBValue(DBValue::STRINGI, 0, &text));
    return value;
  }
  static DBValueGeneric Id(const DBLObj* obj) {
    DBValueGeneric value(db_MetaInfoP->DBLObjIDP);
    const std::uint32_t id = obj ? obj->GetObjectID() : DBLObj::InvalidID;
    value.Set(DBValue(DBValue::ULONG, 0, &id));
    return value;
  }

  std::string root_;                  // the temporary folder (the export directory is root_/exports)
  std::vector<std::string> console_;  // the console's lines
  DBSessionI* session_ = nullptr;     // the administrator's session (one reference, released at the end)
};
