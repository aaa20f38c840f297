#pragma once
// The standard label look: no frame, not editable, text colour "fontColor1" (kept in step with
// the appearance), the 12 px system font, transparent background. Main thread.

class QLabel;
class QLineEdit;

class TextFieldConfig {
public:
    TextFieldConfig() = delete;

    static void defaultConfig(QLabel* label);
    static void defaultConfig(QLineEdit* field);
};
