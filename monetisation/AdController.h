#pragma once

class MaxCode;

namespace monetisation {

/// Name of the object that carries the ad controller.
inline constexpr const char* kAdControllerObjectName = "MaxCode";

/// For the "intro" builder: adds the object "MaxCode" with the ad controller
/// and keeps it alive across scene loads, so ads keep loading during the
/// match. The controller leads on from "intro": once the ad SDK reports that
/// it is initialised and the four placements exist, it loads "PavoConsent"
/// (which must be registered by then, see consent::RegisterScene). The intro
/// scene must therefore not lead on by itself.
///
/// The SDK reports its initialisation once per process. When a controller is
/// already alive (intro loaded a second time) no second one is made: the
/// existing one is returned and, if its placements already exist, the consent
/// scene is requested again so the flow still leads on.
MaxCode& AddAdController();

}  // namespace monetisation
