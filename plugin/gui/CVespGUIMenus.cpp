// The editor's menus and file choosers, the group selection, the clicks on
// the instrument and group labels, and the about box. For now they do nothing.

#include "CVespGUI.h"

void CVespGUI::showInstrumentMenu() {}

void CVespGUI::showGroupMenu() {}

void CVespGUI::selectGroup(int) {}

void CVespGUI::chooseInstrumentFolder() {}

void CVespGUI::showLoadInstrumentChooser() {}

void CVespGUI::showAboutBox() {}

void CVespGUI::mouseDown(const juce::MouseEvent&) {}

void CVespGUI::mouseDoubleClick(const juce::MouseEvent&) {}
