/*
 * Builds kReceipt objects line by line through small helpers and checks the amounts it derives:
 * totals over sale and tax lines, the payment total, net amount and rate lookup by tax code, and
 * how CalcLinesNetAmount spreads item and subtotal adjustments over the lines. Two parameterised
 * tables hold the tax lookup and net amount cases, each starting from an empty receipt in a fresh
 * fixture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/VrError.h"
#include "receipt/Receipt.h"
#include "receipt/krptUtil.h"

namespace vrtf {
namespace {

Currency Money(const char* aText) { return Currency::Parse(aText); }

class ReceiptAmountsTest : public testing::Test {
 protected:
  // The type must create a kReceiptLineProductSale or a class derived from it, else the reference
  // cast throws std::bad_cast; Amount is the whole line amount, not a unit price.
  void AddSale(const char* aAmount, vrReceiptLineType aType = rlt_ProductSale, const char* aQuantity = "1") {
    auto line = CreateReceiptLine(aType, &receipt);
    auto& sale = dynamic_cast<kReceiptLineProductSale&>(*line);
    sale.Amount = Money(aAmount);
    sale.Quantity = Money(aQuantity);
    receipt.Lines.push_back(std::move(line));
  }
  void AddAdjustment(vrReceiptLineType aType, const char* aAmount) {
    auto line = CreateReceiptLine(aType, &receipt);
    // Amount is set only when the created line is one of these two classes; a line of any other
    // class keeps the amount it was created with.
    if (auto* amount = dynamic_cast<kReceiptLineDiscountAmount*>(line.get())) amount->Amount = Money(aAmount);
    if (auto* percent = dynamic_cast<kReceiptLineDiscountPercentage*>(line.get())) percent->Amount = Money(aAmount);
    receipt.Lines.push_back(std::move(line));
  }
  void AddTax(const char* aCode, vrReceiptTaxType aType, const char* aRate, const char* aTaxable = "0",
              const char* aTax = "0") {
    auto tax = std::make_unique<kReceiptTaxLine>(&receipt);
    tax->TaxCode = aCode;
    tax->TaxType = aType;
    tax->TaxRate = Money(aRate);
    tax->TaxableAmount = Money(aTaxable);
    tax->TaxAmount = Money(aTax);
    // TotalAmount is kept as taxable plus tax, so GrossAmount in the totals test sums to 160 +
    // 29.2 = 189.2.
    tax->TotalAmount = Money(aTaxable) + Money(aTax);
    receipt.Taxes.push_back(std::move(tax));
  }
  std::vector<Currency> NetAmounts() const {
    std::vector<Currency> result;
    for (const auto& line : receipt.Lines) result.push_back(line->NetAmount());
    return result;
  }

  kReceipt receipt;
};

TEST_F(ReceiptAmountsTest, TotalsOverLinesAndTaxes) {
  AddSale("10", rlt_ProductSale, "2");
  AddSale("4", rlt_ProductReturn, "1");
  AddSale("3", rlt_WeightedProductSale, "0.5");
  AddAdjustment(rlt_DiscountAmount, "1");
  AddTax("A", tt_VAT, "22", "100", "22");
  AddTax("B", tt_VAT, "10", "50", "5");
  AddTax("C", tt_VAT, "22", "10", "2.2");
  // Sale, return, weighted sale and item discount give 10 - 4 + 3 - 1 = 8; quantities give 2 + 1 +
  // 0.5 = 3.5.
  EXPECT_EQ(receipt.GetCalculatedAmount(), Money("8"));
  EXPECT_EQ(receipt.TotalQuantity(), Money("3.5"));  // returns count positive
  EXPECT_EQ(receipt.TotalTaxableAmount(), Money("160"));
  EXPECT_EQ(receipt.TotalTaxAmount(), Money("29.2"));
  EXPECT_EQ(receipt.Taxes.GrossAmount(), Money("189.2"));
  // Codes A and C share rate 22: taxable 100 + 10 = 110, tax 22 + 2.2 = 24.2.
  EXPECT_EQ(receipt.Taxes.GetTaxableAmountByTaxRate(Money("22")), Money("110"));
  EXPECT_EQ(receipt.Taxes.GetTaxAmountByTaxRate(Money("22")), Money("24.2"));
}

TEST_F(ReceiptAmountsTest, PaymentTotalLeavesChangeOut) {
  for (auto [type, amount] : {std::pair{rpt_Cash, "50"}, std::pair{Rpt_Change, "5"}, std::pair{rpt_CreditCard, "-0.25"}}) {
    auto payment = std::make_unique<kReceiptPaymentLine>(&receipt);
    payment->PaymentType = type;
    payment->Amount = Money(amount);
    receipt.PaymentLines.push_back(std::move(payment));
  }
  // The change line is left out: 50 + (-0.25) = 49.75, where adding the 5 would give 54.75.
  EXPECT_EQ(receipt.PaymentLines.TotalAmount(), Money("49.75"));
}

struct TaxLookupCase {
  vrReceiptTaxType type;
  const char* code;
  const char* rate;
  const char* expectedNet;
  const char* expectedRate;
};

class TaxLookupTest : public ReceiptAmountsTest, public testing::WithParamInterface<TaxLookupCase> {};

TEST_P(TaxLookupTest, NetAmountOf122ForCodeA) {
  AddTax("A", GetParam().type, GetParam().rate);
  // VAT takes the tax out of the gross, 122 / (1 + 22/100) = 100; sales tax, an unknown code or
  // rate 0 leave 122, and an unknown code's rate reads 0.
  EXPECT_EQ(receipt.GetNetAmount(Money("122"), GetParam().code), Money(GetParam().expectedNet));
  EXPECT_EQ(receipt.GetTaxRate(GetParam().code), Money(GetParam().expectedRate));
  EXPECT_EQ(receipt.Taxes.GetByTaxCode(GetParam().code) != nullptr, std::string(GetParam().code) == "A");
}

INSTANTIATE_TEST_SUITE_P(Table, TaxLookupTest, testing::Values(
    TaxLookupCase{tt_VAT, "A", "22", "100", "22"},
    TaxLookupCase{tt_SalesTax, "A", "22", "122", "22"},
    TaxLookupCase{tt_VAT, "a", "22", "122", "0"},  // codes compare with case
    TaxLookupCase{tt_VAT, "A", "10", "110.9091", "10"},  // one rounding of the whole quotient
    TaxLookupCase{tt_VAT, "A", "0", "122", "0"}),
    [](const auto& aInfo) {
      // Parameter names may hold only letters, digits and underscores, so a rate such as "0.5" in
      // the table would give an invalid test name.
      return krptUtil::EncodeTaxType(aInfo.param.type) + "Code" + aInfo.param.code + "Rate" + aInfo.param.rate;
    });

TEST_F(ReceiptAmountsTest, NetAmountOfARateOfMinus100IsAnErrorNotACrash) {
  AddTax("A", tt_VAT, "-100");
  // With rate -100 the VAT divisor 1 + (-100)/100 is zero, and the call must throw VrError
  // instead.
  EXPECT_THROW(receipt.GetNetAmount(Money("1"), "A"), VrError);
}

// One step of building the line list of a case: a sale (product sale) or an adjustment.
struct LineSpec {
  vrReceiptLineType type;
  const char* amount;
};

struct NetCase {
  const char* name;
  std::vector<LineSpec> lines;
  const char* totalAmount;
  std::vector<const char*> expectedNet;
  // Both expected vectors hold one entry per built line, in line order, since SpreadsAdjustments
  // indexes them by line.
  std::vector<const char*> expectedTotalNoSubTotalDiscounts;
};

class NetAmountTest : public ReceiptAmountsTest, public testing::WithParamInterface<NetCase> {};

TEST_P(NetAmountTest, SpreadsAdjustments) {
  for (const LineSpec& spec : GetParam().lines) {
    if (spec.type == rlt_ProductSale) AddSale(spec.amount);
    else AddAdjustment(spec.type, spec.amount);
  }
  receipt.TotalAmount = Money(GetParam().totalAmount);
  for (int call = 1; call <= 2; ++call) {  // a second call gives the same result
    // A pass that built on the previous call's net amounts would differ in the second round, so
    // this checks each call starts again from the line amounts.
    receipt.CalcLinesNetAmount();
    for (size_t i = 0; i < receipt.Lines.size(); ++i) {
      EXPECT_EQ(receipt.Lines[i]->NetAmount(), Money(GetParam().expectedNet[i])) << "line " << i << " call " << call;
      EXPECT_EQ(receipt.Lines[i]->TotalNoSubTotalDiscounts(), Money(GetParam().expectedTotalNoSubTotalDiscounts[i]))
          << "line " << i << " call " << call;
    }
  }
}

// Subtotal adjustments spread in proportion to the sales: 3 over 10 and 20 takes 1 and 2, leaving
// 9 and 18. Item adjustments go onto the preceding sale and also show in its
// TotalNoSubTotalDiscounts. When TotalAmount 0 is below the sum 30, the last sale absorbs the gap
// of 30, turning 20 into -10. In TwoSubtotalDiscounts the markup 2.7 over 9 and 18 adds 0.9 and
// 1.8.
INSTANTIATE_TEST_SUITE_P(Table, NetAmountTest, testing::Values(
    NetCase{"SubtotalDiscountInProportion",
            {{rlt_ProductSale, "10"}, {rlt_ProductSale, "20"}, {rlt_DiscountAmountOnSubtotal, "3"}}, "27",
            {"9", "18", "-3"}, {"0", "0", "0"}},
    NetCase{"ItemDiscountOnLastSale",
            {{rlt_ProductSale, "10"}, {rlt_DiscountAmount, "1"}}, "9", {"9", "-1"}, {"-1", "0"}},
    NetCase{"ItemMarkupOnLastSale",
            {{rlt_ProductSale, "10"}, {rlt_MarkupPercentage, "1.5"}}, "11.5", {"11.5", "1.5"}, {"1.5", "0"}},
    NetCase{"AdjustmentBeforeAnySaleStillCountsInRunning",
            {{rlt_DiscountAmount, "1"}, {rlt_ProductSale, "10"}}, "9", {"-1", "10"}, {"0", "0"}},
    NetCase{"TotalAmountZeroLowersLastSale",
            {{rlt_ProductSale, "10"}, {rlt_ProductSale, "20"}}, "0", {"10", "-10"}, {"0", "0"}},
    // 10 / 3 per line: shares -0.33, -0.34, -0.33 by cumulative rounding, summing to exactly -1.
    NetCase{"CumulativeRoundingOfThirds",
            {{rlt_ProductSale, "10"}, {rlt_ProductSale, "10"}, {rlt_ProductSale, "10"},
             {rlt_DiscountPercentageOnSubTotal, "1"}},
            "29", {"9.67", "9.66", "9.67", "-1"}, {"0", "0", "0", "0"}},
    // The second subtotal discount spreads over net amounts that include the first one's shares.
    NetCase{"TwoSubtotalDiscounts",
            {{rlt_ProductSale, "10"}, {rlt_ProductSale, "20"}, {rlt_DiscountAmountOnSubtotal, "3"},
             {rlt_MarkupAmountOnSubtotal, "2.7"}},
            "29.7", {"9.9", "19.8", "-3", "2.7"}, {"0", "0", "0", "0"}}),
    [](const testing::TestParamInfo<NetCase>& aInfo) { return aInfo.param.name; });

}  // namespace
}  // namespace vrtf
