#pragma once

#include <cstdint>
#include <string>

#include "core/engine/Object.h"

class FacebookCode;
class GACode;
class TenjinCode;

namespace core {
class Transform;
}

namespace monetisation {

/// The SDK start-up of MainCode.setupSDK: gaCode->callStart(),
/// facebookCode->Init(), tenjinCode->callStart(), in this order. An unset or
/// destroyed handle throws core::MissingReferenceError (a scene fault) and
/// the SDKs after it are not started.
void SetupSDK(const core::Ref<GACode>& gaCode, const core::Ref<FacebookCode>& facebookCode,
              const core::Ref<TenjinCode>& tenjinCode);

/// The analytics custom-event helpers of MainCode. Each writes its line to
/// the debug log, then sends the event through core::Analytics::CustomEvent
/// (which stores it and logs its own line). Names and texts in the line are
/// escaped as core::EscapeForLog does, so no text can forge or split lines;
/// plain text is written as it is.
///
/// Logs event_name=data_name0:data_param0; one text parameter.
void SendUACustomEventStr(const std::string& event_name, const std::string& data_name0, const std::string& data_param0);
/// Logs event_name=data_name0:data_param0 (decimal); one integer parameter.
void SendUACustomEventInt(const std::string& event_name, const std::string& data_name0, int32_t data_param0);
/// Logs event_name=data_name0:data_param0,data_name1:data_param1; an integer
/// then a text parameter. Equal names throw std::invalid_argument after the
/// log line, and no event is sent.
void SendUACustomEventIntStr(const std::string& event_name, const std::string& data_name0, int32_t data_param0,
                             const std::string& data_name1, const std::string& data_param1);

/// The three glue components, one object each ("GACode", "FacebookCode",
/// "TenjinCode"), for MainCode's gaCode, facebookCode and tenjinCode.
struct SdkGlue {
  core::Ref<GACode> gaCode;
  core::Ref<FacebookCode> facebookCode;
  core::Ref<TenjinCode> tenjinCode;
};

/// Creates the three glue objects under `parent` (give MainCode's transform,
/// so they live as long as MainCode), or as roots of the loaded scene when
/// null.
SdkGlue AddSdkGlue(core::Transform* parent);

}  // namespace monetisation
