#include "platform/fake/fake_platform.h"

namespace veltrane {

FakePlatform::FakePlatform(PathStyle style) : style_(style), draw_([] { return 1; }) {
  NewNode("", Node{"", true, kAttrDirectory});
  cwd_ =
      style_.drive_colon ? std::string("C:") + style_.separator : std::string(1, style_.separator);
  texts_[kErrorFileNotFound] = "Fake: the file is not there.\r\n";
  texts_[kErrorPathNotFound] = "Fake: the path is not there.\r\n";
  texts_[kErrorAccessDenied] = "Fake: access is denied.\r\n";
  texts_[kErrorSharingViolation] = "Fake: the file is in use.\r\n";
  texts_[kErrorFileExists] = "Fake: the file exists.  \r\n";
  texts_[kErrorTooManyOpenFiles] = "Fake: too many open files.\r\n";
}

}  // namespace veltrane
