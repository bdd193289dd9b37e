// The stand-in's fixture with the real AAF service that makes the renamed copies of an import or
// a split, for the tests that import real fixtures. Their calls wait longer: weaver's read of a
// fixture can take long on a loaded machine.
#pragma once

#include "services/weaver/aaf_server_service.h"

#include <QStringList>

#include <chrono>
#include <memory>

#include "import_run_support.h"
#include "pstl_standin_test.h"

namespace mirelo::test {

template <class Base = PstlStandinTest> class WithAafCopies : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        this->callLimit = std::chrono::milliseconds(60000);
        this->importLimit = std::chrono::milliseconds(120000);
        aafService = testing_support::startAafServiceForCopies(weaverLines);
        ASSERT_TRUE(aafService);
    }
    // The service runs detached; left running it would outlive the test and hold its output open.
    void TearDown() override {
        if (aafService)
            aafService->stop();
        Base::TearDown();
    }

    // What the service said; declared first, as the service writes to it until it is gone.
    QStringList weaverLines;
    std::unique_ptr<AafServerService> aafService;
};

} // namespace mirelo::test
