#pragma once

namespace core::ui_detail {

/// Registers, once, the engine system that returns the screen and the event
/// system to their defaults on Engine::Reset. Called by whatever changes them.
void EnsureUiSystem();

}  // namespace core::ui_detail
