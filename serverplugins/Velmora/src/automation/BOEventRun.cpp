// One run of an event (being built: the operations answer as an event at rest).
#include "classes/IBOAutomation.h"

bool BOEvent::CanBeStopped() { return false; }
void BOEvent::StopNow(DBTransaction*) {}
void BOEvent::EndRunNow(DBTransaction*) {}
void BOEvent::RunNow(BOEventRunArgs*) {}
void BOEvent::Run(DBTransaction*, bool, BOEventStep*, bool) {}
void BOEvent::EndRun(BOEventRunArgs*) {}
void BOEvent::Join(DBTransaction*) {}
void BOEvent::JoinStep(DBTransaction*, const BOEventStep*) {}
bool BOEvent::ShouldResume(DBTransaction* trn) { return trn && trn->FindTmp(RKString(RESUME_TMP_NAME)); }
BOEventStatus BOEvent::GetRealTimeStatus() const {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  return realTime_.status_;
}
RKDateTime BOEvent::GetRealTimeLastExecutionDate() const {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  return realTime_.lastExecutionDate_;
}
std::vector<RKString> BOEvent::GetRealTimeLastErrors() const {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  return realTime_.lastErrorV_;
}
void BOEvent::SetRealTimeStatus(BOEventStatus status) {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  realTime_.status_ = status;
}
void BOEvent::SetRealTimeLastExecutionDate(const RKDateTime& date) {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  realTime_.lastExecutionDate_ = date;
}
void BOEvent::SetRealTimeLastErrors(std::vector<RKString> lines) {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  realTime_.lastErrorV_ = std::move(lines);
}
bool BOEvent::IsRunningStatus() const {
  const BOEventStatus status = GetRealTimeStatus();
  return status == ES_Running || status == ES_Waiting || status == ES_Locking;
}
void BOEvent::DeleteTransactionTrap(DBTransaction_Traps_delete* msg) { msg->PassOn(); }
void BOEvent::DeleteNow(DBLObj_Traps_del* msg) { msg->PassOn(); }
RKString GetLogFileName() { return RKString(LOG_FILE); }
RKDateTime BOEventTrigger::GetRealTimeNextExecutionDate() const {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  return realTime_.nextExecutionDate_;
}
void BOEventTrigger::SetRealTimeNextExecutionDate(const RKDateTime& date) {
  std::lock_guard<std::mutex> lock(realTime_.cs_);
  realTime_.nextExecutionDate_ = date;
}
