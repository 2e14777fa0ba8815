/*
 * Registers the object in Awake, ahead of any scene load that follows.
 */
#include "match/DontDestroyCode.h"

#include "core/engine/Engine.h"

void DontDestroyCode::Awake() { core::DontDestroyOnLoad(sceneObject()); }
