// The application's widget style: the desktop's own, with the few standard icons Qt would load from
// image files drawn in code instead.
#pragma once

class QStyle;

namespace tvr::platform {

// The style the program sets on its QApplication before any widget exists. Owned by the caller (Qt takes
// it over in QApplication::setStyle).
QStyle* NewApplicationStyle();

}  // namespace tvr::platform
