#pragma once
// The error reporting's page of the host's gallery: a host form whose
// button collects a few errors and opens the error dialog, and beside it a
// live preview of the dialog's content with the details open.

class QWidget;

namespace KVHError {

QWidget* makeGalleryPage(QWidget* parent);

}  // namespace KVHError
