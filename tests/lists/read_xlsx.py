# Prints a workbook as JSON: {"sheets": [...], "rows": {"1": [cells...], ...}, "types": {...}}
# for the first sheet. Empty rows are left out; cells keep their stored type.
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = {}
types = {}
for row in sheet.iter_rows():
    values = [cell.value for cell in row]
    if any(v is not None for v in values):
        number = row[0].row
        while values and values[-1] is None:
            values.pop()
        rows[str(number)] = values
        types[str(number)] = [cell.data_type for cell in row][: len(values)]
print(json.dumps({"sheets": book.sheetnames, "rows": rows, "types": types}, ensure_ascii=False))
