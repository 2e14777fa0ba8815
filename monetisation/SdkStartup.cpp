/*
 * Starts the statistics, social and attribution SDKs through three glue components, and sends
 * custom analytics events. AddSdkGlue has to come first, since SetupSDK works through the handles
 * it returns. The event helpers are independent of both and share one pattern: log a line, fill
 * the parameters, send the event.
 */
#include "monetisation/SdkStartup.h"

#include "core/engine/Engine.h"
#include "core/log/Log.h"
#include "core/log/LogText.h"
#include "core/services/Analytics.h"
#include "monetisation/FacebookCode.h"
#include "monetisation/GACode.h"
#include "monetisation/TenjinCode.h"

namespace monetisation {

namespace {

std::string Safe(const std::string& text) { return core::EscapeForLog(text); }

}  // namespace

void SetupSDK(const core::Ref<GACode>& gaCode, const core::Ref<FacebookCode>& facebookCode,
              const core::Ref<TenjinCode>& tenjinCode) {
  gaCode->callStart();
  facebookCode->Init();
  tenjinCode->callStart();
}

void SendUACustomEventStr(const std::string& event_name, const std::string& data_name0,
                          const std::string& data_param0) {
  // Escaping is for the log line alone; analytics receives the original strings. For example,
  // "level_end", "result", "win" logs level_end=result:win.
  core::Log::Info(Safe(event_name) + "=" + Safe(data_name0) + ":" + Safe(data_param0));
  core::AnalyticsParameters parameters;
  parameters.Add(data_name0, data_param0);
  core::Analytics::CustomEvent(event_name, parameters);
}

void SendUACustomEventInt(const std::string& event_name, const std::string& data_name0, int32_t data_param0) {
  // The number becomes text for the log only and is sent as an integer: "score", "delta", -5 logs
  // score=delta:-5.
  core::Log::Info(Safe(event_name) + "=" + Safe(data_name0) + ":" + std::to_string(data_param0));
  core::AnalyticsParameters parameters;
  parameters.Add(data_name0, data_param0);
  core::Analytics::CustomEvent(event_name, parameters);
}

void SendUACustomEventIntStr(const std::string& event_name, const std::string& data_name0, int32_t data_param0,
                             const std::string& data_name1, const std::string& data_param1) {
  // With "level", "stage", 3, "mode", "hard" the line reads level=stage:3,mode:hard.
  core::Log::Info(Safe(event_name) + "=" + Safe(data_name0) + ":" + std::to_string(data_param0) + "," +
                  Safe(data_name1) + ":" + Safe(data_param1));
  core::AnalyticsParameters parameters;
  parameters.Add(data_name0, data_param0);
  parameters.Add(data_name1, data_param1);  // throws on a repeated name: nothing is sent
  core::Analytics::CustomEvent(event_name, parameters);
}

SdkGlue AddSdkGlue(core::Transform* parent) {
  SdkGlue glue;
  // Creating the components starts no SDK by itself, as none of them defines Start. That waits for
  // SetupSDK or, for FacebookCode and TenjinCode, a return from the background.
  glue.gaCode = core::CreateObject("GACode", parent).AddComponent<GACode>();
  glue.facebookCode = core::CreateObject("FacebookCode", parent).AddComponent<FacebookCode>();
  glue.tenjinCode = core::CreateObject("TenjinCode", parent).AddComponent<TenjinCode>();
  return glue;
}

}  // namespace monetisation
