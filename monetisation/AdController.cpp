#include "monetisation/AdController.h"

#include "core/engine/Engine.h"
#include "core/engine/SceneManager.h"
#include "monetisation/MaxCode.h"
#include "platform/consent/ConsentPrompt.h"

namespace monetisation {

MaxCode& AddAdController() {
  if (MaxCode* existing = core::FindObjectOfType<MaxCode>(true)) {
    // A controller still waiting for the SDK will load the consent scene itself.
    if (existing->PlacementsCreated()) core::SceneManager::LoadScene(consent::kSceneName);
    return *existing;
  }
  core::SceneObject& object = core::CreateObject(kAdControllerObjectName);
  core::DontDestroyOnLoad(object);
  return object.AddComponent<MaxCode>();
}

}  // namespace monetisation
