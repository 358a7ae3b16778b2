#include "support/TestSupport.h"

namespace kvtest {

TempDir::TempDir() { EXPECT_TRUE(m_dir.isValid()); }

}  // namespace kvtest
