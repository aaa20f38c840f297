// The settings panel's answer to a mode change, in its simplest form until the selection code
// takes it over: the panel shows whatever mode is selected.
#include "ViewController/EnhancedFileViewController/EnhancedFileViewController.h"

void EnhancedFileViewController::updateUIWhenModeChanged()
{
    if (!m_isEnhancing)
        showConfigurationView();
}
