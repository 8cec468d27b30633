// The search palette is still to come; the layout opens and closes it already.
export const SearchPalette = (_props: { open: boolean; onClose: () => void }) => null;
