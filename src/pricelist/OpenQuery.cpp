/*
 * Binds named parameter values between closing and reopening a query, so the next engine run uses
 * them.
 */
#include "pricelist/OpenQuery.h"

#include "pricelist/Query.h"

namespace dorvak {

void OpenQuery(Query& query, const QStringList& names, const QVariantList& values) {
    // open() does nothing on an active query, so without this the new values would never run.
    query.close();
    if (names.size() != values.size()) {
        query.showNotice(QStringLiteral("Greška!, krivi ulazni parametri"));
        return;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).isEmpty()) continue;
        query.parameterByName(names.at(i)).setValue(values.at(i));
    }
    query.open();
}

}  // namespace dorvak
