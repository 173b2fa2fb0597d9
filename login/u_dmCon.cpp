/*
 * Creates the connection module that the login and the other windows share through the global
 * dmCon. The constructor builds five queries on conQel, configures all three connections through
 * applySettings, names the databases of conQelMob and conQelGen, declares fields for four of the
 * queries, and ends in DataModuleCreate, which fills in the default operator. applySettings closes
 * each connection and reapplies user, password lookup, SSL and timeout. Once requireLoginSsl has
 * set loginSsl_, the login's SSL rule is laid over the configured mode.
 */
#include "u_dmCon.h"
#include "DatabasePassword.h"
#include "LoginSslMode.h"
#include "Settings.h"

// Starts null, so a module must be assigned before any code dereferences it.
TdmCon* dmCon = nullptr;

namespace {

// A space-separated list of name:spec entries for the emitent query, read by parseFieldList in the
// constructor.
const char* const kEmitentFields =
    "emitent:100 emitent_corect:100 este_emitent:b este_operator:b este_comisionar:b este_sofer:b "
    "operator_parola:20 cod_casier_pos:10 banca_eu_default:100 cont_banca_eu_default:28 casa:50 "
    "moneda:3 magazie_sursa_default:5 magazie_dest_default:5 functie:30 eu_punct_lucru:50 com_int:25 "
    "loc:25 nr_obiect:20 ci_nume:30 ci_serie:3 ci_nr:25 ci_data_elib:d ci_elib:25 cnp:25 "
    "transport_mijloc:25 transport_nr:25 da_nu_schimbare_pl:b da_nu_adaugare_partener:b "
    "da_nu_adaugare_articol:b da_nu_acces_la_politica_pret:b da_nu_modif_data_listare:b "
    "da_nu_acces_limita_creditare:b prez_of_stoc_fact_cl:b prez_of_stoc_av_exp:b prez_of_stoc_bte:b "
    "prez_of_stoc_bc:b pret_fact_cl_cu_tva:b da_nu_fact_pe_calc:b da_nu_modif_nr_fact_pe_calc:b "
    "da_nu_fact_autocopy:b da_nu_aviz_autocopy:b da_nu_modif_data_livrare:b nr_zile_prezentare_doc:i "
    "data_ins:d da_nu_fact_ci_rosu:b em_email_adr:50 tel_fix:30 tel_mobil:30 proc_comisionar:f "
    "em_outgoing_email_server:50 em_outgoing_email_port:i em_outgoing_email_secure:b "
    "em_outgoing_email_user:50 em_outgoing_email_psw:50 em_outlook:b lang:15 rol_web:25 rol_win:25 "
    "web_theme:25 discontinued:b data_export:ts data_import:ts vede_pret_stoc:b ";

// The same kind of list, for the eu query.
const char* const kEuFields =
    "cod_cci:20 atribut_fiscal:3 tip_societate:20 reg_comert_jud:5 reg_comert_nr:7 reg_comert_data:d "
    "reg_comert_jud_suc:5 reg_comert_nr_suc:7 reg_comert_data_suc:d cnp_a:13 eu:100 eu_sediu:30 "
    "data_incep_activitate:d trezoreria:100 trezoreria_cont:28 data_gen_fact:d tara:3 localit:30 "
    "adresa:100 telefon:50 fax:50 email_adr:50 web_adr:50 nr_insp_munca:15 nr_pers_hand_suta_ang:f "
    "da_nu_modif_ore_prez:b da_nu_dimin_avans_cu_ret:b formula_calcul_co:30 proc_avans_co:f "
    "formula_calcul_avans_q:30 formula_calcul_penalitati:i proc_avans:f rotunjire_avans:i "
    "rotunjire_lichidare:i proc_diminuare_bugetari:f nr_autorizatie_alcool:30 metoda_stoc:4 "
    "da_nu_scadere_stoc_in_viitor:b da_nu_impozit_profit:b da_nu_nevoi_firma:b "
    "da_nu_platitor_tva_in_vama:b proc_impozit_profit:f proc_deductibilitate:f prez_of_stoc_fact_cl:b "
    "da_nu_postcalcul:b prez_of_stoc_av_exp:b prez_of_stoc_bte:b prez_of_stoc_bc:b "
    "pret_fact_cl_cu_tva:b pret_nir_cu_tva:b pret_cmd_client_cu_tva:b da_nu_tva_neexigibil:b "
    "da_nu_list_fact_pr_ctl:b da_nu_list_fact_neop_stoc:b da_nu_bon_pe_calc:b da_nu_cmd_pe_extrasb:b "
    "da_nu_fact_pe_calc:b da_nu_fact_autocopy:b da_nu_aviz_autocopy:b da_nu_nir_in_mag_dest:b "
    "tip_contabilitate:20 da_nu_politica_pret_punct_lucru:b da_nu_nota_c_fara_restrictie:b "
    "da_nu_mon_cont_tip_doc:b data_denominare:d da_nu_balanta_pe_obiective:b da_nu_rezervare_stoc:b "
    "da_nu_contare_avz_c:b da_nu_contare_nirad:b norma:f data_avans:d data_lichidare:d strada:50 "
    "nr_strada:10 bloc:10 scara:5 etaj:5 apt:5 sector:1 cod_postal_adresa:6 sup_eu_denumire:100 "
    "sup_eu_cui:13 eu_cui:13 eu_cif:13 eu_reprezentant_legal:100 val_limita_casa_lei:f "
    "proc_penaliz_intirziere:f cod_forma_proprietate:f cod_forma_organizare:f cod_tip_societate:f "
    "cod_caen:6 cod_siruta:f tip_administrare_soc:50 capital_social:100 "
    "da_nu_autoinchidere_cmd_client:b da_nu_autoinchidere_cmd_furn:b da_nu_institutie_publica:b "
    "casa_asig_sanatate:2 nr_licenta_turism:20 da_nu_balanta_pe_subunitati:b da_nu_b_casa_stoc:b "
    "da_nu_b_casa_articol:b da_nu_salarii_in_postcalcul:b da_nu_turism_in_comision:b "
    "da_nu_confirmare_comanda:b da_nu_micro_intreprindere:b da_nu_tva_nededus_cont_separat:b jas_ip:t "
    "jas_ip_ext:t mod_plata_tva:20 gln:13 reges_cod_tip_angajator:20 reges_cod_forma_organizare:70 "
    "reges_cod_forma_juridica:48 reges_cod_tip_societate:30 reges_cod_forma_proprietate:8 "
    "reges_cod_act_id_pf:25 ";

} // namespace

// All five queries are bound to conQel, and their SQL is given as lines with named parameters such
// as :pEmitent and :pP.
TdmCon::TdmCon()
    : dsEmitent(QStringLiteral("dsEmitent"), &conQel,
                {"select *", "from emitent", "where emitent = :pEmitent", "  and operator_parola = :pP",
                 "  and not discontinued"}),
      dsAplicatieMob(QStringLiteral("dsAplicatieMob"), &conQel,
                     {"select *", "from aplicatie_mob", "where lower(aplicatie_mob) = lower(:pAplicatieMob)",
                      "  and activ", ";"}),
      dsAplicatieMobEmitent(QStringLiteral("dsAplicatieMobEmitent"), &conQel,
                            {"select *", "from aplicatie_mob_emitent",
                             "where lower(aplicatie_mob) = lower(:pAplicatieMob)",
                             "  and emitent              = :pEmitent", ";"}),
      dsEu(QStringLiteral("dsEu"), &conQel, {"select *", "from eu", ";"}),
      dsSuperLoginLogApl(QStringLiteral("dsSuperLoginLogApl"), &conQel,
                         {"select utiliz,", "       aplic,", "       actiune", "from super_login_log_apl", ";"})
{
    // applySettings runs first and sets server, port and SSL but no database name; the names are
    // set after it, and later calls to applySettings leave them alone.
    applySettings();
    conQelMob.setDatabase(QStringLiteral("qel_mob"));
    conQelGen.setDatabase(QStringLiteral("qel_gen"));

    // Each query receives its field list here, parsed either from the text lists above or from
    // short inline lists.
    dsEmitent.declareFields(zorel::parseFieldList(QString::fromUtf8(kEmitentFields)));
    dsAplicatieMobEmitent.declareFields(zorel::parseFieldList(QStringLiteral("aplicatie_mob:100 emitent:100 rol:t")));
    dsEu.declareFields(zorel::parseFieldList(QString::fromUtf8(kEuFields)));
    dsSuperLoginLogApl.declareFields(zorel::parseFieldList(QStringLiteral("utiliz:200 aplic:200 actiune:100")));
    // Of the five queries, only this one names an update table.
    dsSuperLoginLogApl.setUpdateTable(QStringLiteral("super_login_log_apl"));

    DataModuleCreate();
}

void TdmCon::applySettings()
{
    // The settings are copied once, so all three connections receive the same values.
    const zorel::Settings settings = zorel::Settings::current();
    for (zorel::DbConnection* c : {&conQel, &conQelMob, &conQelGen}) {
        c->close(); // reopened on demand with the new settings
        c->setUser(QStringLiteral("qel"));
        // the keyring is asked at the first connection, not at start-up
        c->setPasswordLookup(&zorel::DatabasePassword::current);
        // After requireLoginSsl has run, the configured mode passes through loginSslMode, so
        // saving the settings again cannot lower the SSL rule; before that, the configured mode is
        // used as it is.
        c->setSslMode(loginSsl_ ? zorel::loginSslMode(settings.sslMode) : settings.sslMode);
        c->setSslRootCert(settings.sslRootCert);
        c->setConnectTimeout(15);
    }
    // The company server is set at every login click; only the central ones are known here.
    conQelMob.setServer(settings.centralHost);
    conQelMob.setPort(settings.centralPort);
    conQelGen.setServer(settings.centralHost);
    conQelGen.setPort(settings.centralPort);
}

void TdmCon::requireLoginSsl()
{
    // The flag is set so that every later applySettings keeps the rule, and each connection's
    // current mode, rather than the configured one, passes through loginSslMode.
    loginSsl_ = true;
    for (zorel::DbConnection* c : {&conQelMob, &conQelGen, &conQel})
        c->setSslMode(zorel::loginSslMode(c->sslMode()));
}

void TdmCon::DataModuleCreate()
{
    // This runs last in the constructor and reads the settings again, so the default operator
    // password is the one configured at creation.
    glUser = QStringLiteral("B2B");
    glUserPass = zorel::Settings::current().defaultOperatorPassword;
}
